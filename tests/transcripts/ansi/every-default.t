# Enter at the three questions and the motif and output names, abc typed for
# the sequence: limit 2, graphical display only, sequence.mtf, abc.seq and
# abc.deg. No site is found, so abc.deg is created and stays empty.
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
@@ include fixtures/banner-ansi.txt
@@ include fixtures/ansi-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ expect-file abc.deg
