# The output file is a device whose every write fails (no space left): the
# report is lost, which the run tells once with the reason, and it ends with
# exit code 1.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
nodir/x\n
.\r
/dev/full\n
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 2.\n\r
@@ include fixtures/any-key-pause.txt
There is no file or directory with the indicated specification.\n\r
Would you like to reattempt the process? [Y/N, default is Y]\r\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
\n\rThere has been a problem in writing the output file.\n\r
The reason given is: No space left on device.\n\r
@@ exit 1
