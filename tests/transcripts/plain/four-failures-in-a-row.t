# The output file fails four times (a directory, then three typed names that
# cannot be written): the run ends after the fourth report and pause, and
# the input files opened before are closed.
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
.\r
abc.deg\n
.y
none/x\n
.y
.\n
.
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 21.\n\r
@@ include fixtures/any-key-pause.txt
The specified file is only a directorysubdirectory.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 21.\n\r
@@ include fixtures/any-key-pause.txt
The specified file is only a directorysubdirectory.\n\r
Would you like to reattempt the process? [Y/N, default is Y]y\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]y\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 21.\n\r
@@ include fixtures/any-key-pause.txt
