# A sequence name holding percent signs is shown between the brackets exactly
# as typed and used as typed for both files.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file %s%d%n.seq
@@ include fixtures/no-site.seq
@@ stdin
\r\r\r
\n
%s%d%n\n
\n
@@ stdout
@@ include fixtures/banner-ansi.txt
@@ include fixtures/ansi-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [%s%d%n]\n\r
@@ expect-file %s%d%n.deg
