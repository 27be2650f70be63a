# "n" to the first question: mismatch limit 1. The worked example's four
# sites (1 TTA, 11 BOXA, 13 TTA, 19 SP) drawn in one block; P = 31.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-ansi.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
n\e[21;0;H\e[K
Do you wish file output {default is yes}?\n\r\n\r
\r\e[21;0;H\e[K
Do you wish only the graphical display {default is yes}?\n\r
\r\e[21;0;H\e[K
@@ include fixtures/extensions-file.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
