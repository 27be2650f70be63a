# The output file's name is a directory (21): explanation and question;
# Enter retries, and the report goes to the typed result.txt.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ setup mkdir abc.deg
@@ stdin
n\r\r
\n
abc\n
\n
.
\r
result.txt\n
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 21.\n\r
@@ include fixtures/any-key-pause.txt
The specified file is only a directorysubdirectory.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ expect-file result.txt
@@ include fixtures/worked-example-display.txt
