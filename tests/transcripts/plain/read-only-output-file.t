# The output file on a read-only file system (30): the two lines and the
# prompt at once, no pause, no question.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ setup rofs ro
@@ stdin
n\r\r
\n
abc\n
ro/abc\n
.
abc.deg\n
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 30.\n\r
@@ include fixtures/any-key-pause.txt
The disk is write-protected.\n\r
Rectify the problem and reattempt the file opening process\n\r
@@ include fixtures/retry-prompt.txt
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
