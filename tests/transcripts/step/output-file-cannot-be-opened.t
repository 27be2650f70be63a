# The output file cannot be opened (its name is a directory): the run ends
# without a word and without a scan.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file abc.seq
@@ include fixtures/no-site.seq
@@ setup mkdir out.deg
@@ stdin
\n\n\n
\n
abc\n
out\n
\n\n\n\n\n\n
@@ stdout
@@ include fixtures/banner-step.txt
@@ include fixtures/step-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ expect-missing abc.deg
