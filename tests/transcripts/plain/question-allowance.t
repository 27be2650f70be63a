# The retry question's allowance is the attempts left: 3 after the first
# failure (two unintelligible answers leave 1), 2 after the second, 1 after
# the third, where the first unintelligible answer ends the run.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ stdin
n\r\r
\n
abc\n
\n
.x.x.\r
a\n
.x.\r
b\n
.x.
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
@@ include fixtures/any-key-pause.txt
                                                  \n\r
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
@@ include fixtures/any-key-pause.txt
                                                  \n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
@@ include fixtures/any-key-pause.txt
                                                  \n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
@@ include fixtures/any-key-pause.txt
@@ expect-missing abc.deg
