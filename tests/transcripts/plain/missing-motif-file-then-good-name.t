# The motif file is missing (2): report, pause, explanation and question;
# Enter retries and the typed motifs.mtf is opened as typed.
@@ file motifs.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
\n
.
\r
motifs.mtf\n
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
