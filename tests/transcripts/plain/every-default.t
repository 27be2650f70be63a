# Enter at the three questions and the motif and output names, abc typed for
# the sequence. After each answer an empty line and a line of 50 blanks. No
# site is found, so abc.deg is created and stays empty.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file abc.seq
@@ include fixtures/no-site.seq
@@ stdin
\r\r\r
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-plain.txt
@@ include fixtures/plain-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ expect-file abc.deg
