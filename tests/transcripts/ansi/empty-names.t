# Empty lines for every name: the motif file defaults to sequence.mtf, the
# sequence file becomes ".seq", the brackets are empty and the output file
# becomes ".deg".
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file .seq
@@ include fixtures/no-site.seq
@@ stdin
\r\r\r
\n
\n
\n
@@ stdout
@@ include fixtures/banner-ansi.txt
@@ include fixtures/ansi-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file []\n\r
@@ expect-file .deg
