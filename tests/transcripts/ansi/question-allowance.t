# The retry question allows the attempts left: after the first failure three
# answers (the third unintelligible one would end the run, so Enter comes
# after two), after the second two, after the third one, which ends the run.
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
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
@@ include fixtures/any-key-pause.txt
\e[25;0;H\e[K\e[26;0;H\e[K\e[27;0;H\e[K\e[28;0;H\e[K\e[29;0;H\e[K\e[30;0;H\e[K\e[25;5;H
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
@@ include fixtures/any-key-pause.txt
\e[25;0;H\e[K\e[26;0;H\e[K\e[27;0;H\e[K\e[28;0;H\e[K\e[29;0;H\e[K\e[30;0;H\e[K\e[25;5;H
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]x
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
@@ include fixtures/any-key-pause.txt
\e[25;0;H\e[K\e[26;0;H\e[K\e[27;0;H\e[K\e[28;0;H\e[K\e[29;0;H\e[K\e[30;0;H\e[K\e[25;5;H
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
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
