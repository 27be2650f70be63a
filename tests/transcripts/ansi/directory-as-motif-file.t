# The motif file's name is a directory, which Linux would open for reading:
# it is reported as 21; "n" declines the retry and the run ends, before the
# output file is opened.
@@ setup mkdir sequence.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
\n
.
n
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 21.\n\r
@@ include fixtures/any-key-pause.txt
The specified file is only a directorysubdirectory.\n\r
Would you like to reattempt the process? [Y/N, default is Y]n\e[25;0;H\e[K
@@ expect-missing abc.deg
