# A symbolic link loop as the sequence file (40): "There is a problem" after
# the report and the pause, and the end; no attempt is counted, nothing asked.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ setup symlink abc.seq abc.seq
@@ stdin
n\r\r
\n
abc\n
\n
.
y
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 40.\n\r
@@ include fixtures/any-key-pause.txt
There is a problem
@@ expect-missing abc.deg
