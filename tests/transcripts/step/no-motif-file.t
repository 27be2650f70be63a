# The motif file cannot be opened (missing): "No motif file" without a line
# end, and the run ends; nothing is retried and no output file is created.
@@ file abc.seq
@@ include fixtures/no-site.seq
@@ stdin
\n\n\n
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-step.txt
@@ include fixtures/step-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
No motif file
@@ expect-missing abc.deg
