# A Unix domain socket as the motif file (6): the two lines, a pause, then
# the prompt without a question.
@@ setup socket sequence.mtf
@@ file motifs.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
\n
..
motifs.mtf\n
@@ stdout
@@ include fixtures/plain-limit-one-dialogue.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/open-failure-report.txt
The error number is 6.\n\r
@@ include fixtures/any-key-pause.txt
There is a problem with the requested drive.\n\r
Reattempt the file opening process.\n\r
@@ include fixtures/any-key-pause.txt
@@ include fixtures/retry-prompt.txt
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
