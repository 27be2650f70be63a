# The sequence file's name is a directory (21); "N" declines and the run
# ends before the output file is opened.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ setup mkdir abc.seq
@@ stdin
n\r\r
\n
abc\n
\n
.
N
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 21.\n\r
@@ include fixtures/any-key-pause.txt
The specified file is only a directorysubdirectory.\n\r
Would you like to reattempt the process? [Y/N, default is Y]N\n\r\r\n
                                                  \n\r
@@ expect-missing abc.deg
