# Standard input ends at the sequence name: the line read gives what was read
# so far (nothing), so the sequence file is ".seq" and the output ".deg".
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file .seq
@@ include fixtures/no-site.seq
@@ stdin
\r\r\r
\n
@@ stdout
@@ include fixtures/banner-ansi.txt
@@ include fixtures/ansi-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file []\n\r
@@ expect-file .deg
