# The output name f/out lies below the regular file f (20): explanation and
# question; "Y" retries and the report goes to the typed out.deg.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file f
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
f/out\n
.
Y
out.deg\n
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 20.\n\r
@@ include fixtures/any-key-pause.txt
The directory/subdirectory in the file specification is not present.\n\r
Would you like to reattempt the process? [Y/N, default is Y]Y\n\r\r\n
                                                  \n\r
@@ include fixtures/retry-prompt.txt
@@ expect-file out.deg
@@ include fixtures/worked-example-display.txt
