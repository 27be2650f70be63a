# The last answer line has no line end: "n" still decides by its first
# character (no file output); the names then read as empty lines at the end
# of the input, so the sequence file is ".seq" and missing.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ stdin
\n
n
@@ stdout
@@ include fixtures/banner-step.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n\r\r\n
Do you wish file output {default is yes}?\n\r\n\r
\n\r\r\n
@@ include fixtures/extensions-screen.txt
@@ include fixtures/name-prompts.txt
No sequence file
