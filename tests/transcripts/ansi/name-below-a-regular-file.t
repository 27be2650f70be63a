# The sequence name f/abc lies below the regular file f (20): explanation and
# question; "y" retries and abc.seq is opened as typed.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file f
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
f/abc\n
abc\n
.
y
abc.seq\n
@@ stdout
@@ include fixtures/ansi-limit-one-dialogue.txt
What is the name for the output file [f/abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 20.\n\r
@@ include fixtures/any-key-pause.txt
The directory/subdirectory in the file specification is not present.\n\r
Would you like to reattempt the process? [Y/N, default is Y]y\e[25;0;H\e[K
@@ include fixtures/retry-prompt.txt
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
