# The sequence file is a directory: Linux would open it for reading, the
# program reports it like a missing one, "No sequence file", and ends.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ setup mkdir abc.seq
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
No sequence file
@@ expect-missing abc.deg
