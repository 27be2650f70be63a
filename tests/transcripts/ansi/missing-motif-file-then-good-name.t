# The motif file is missing (2): the report with its number, the pause, the
# explanation and the question; Enter retries, and the typed file specification
# motifs.mtf is opened as typed. The run then goes on to its report.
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
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
