# The motif file is a symbolic link loop (40, no explanation for it): the
# report, the pause, "There is a problem" without a line end, and the end.
@@ setup symlink sequence.mtf loop.mtf
@@ setup symlink loop.mtf sequence.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
\n
.
\r
abc.seq\n
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 40.\n\r
@@ include fixtures/any-key-pause.txt
There is a problem
@@ expect-missing abc.deg
