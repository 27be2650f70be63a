# The output file lies on a read-only file system (30): the two lines and
# the prompt at once, with no pause and no question; out.deg is then written.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ setup rofs ro
@@ stdin
n\r\r
\n
abc\n
ro/out\n
.
out.deg\n
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 30.\n\r
@@ include fixtures/any-key-pause.txt
The disk is write-protected.\n\r
Rectify the problem and reattempt the file opening process\n\r
@@ include fixtures/retry-prompt.txt
@@ expect-file out.deg
@@ include fixtures/worked-example-display.txt
