# Four failed opens of the sequence file (the name from the dialogue and three
# typed ones, the last an empty line): the fourth ends the run right after its
# report and pause, without an explanation.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ stdin
n\r\r
\n
abc\n
\n
.\r
a\n
.\r
b\n
.\r
\n
.
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
@@ expect-missing abc.deg
