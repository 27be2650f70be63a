# A sequence name typed with its own extension gets ".seq" as well, and the
# output default is that name with ".deg": abc.seq.seq and abc.seq.deg.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file abc.seq.seq
@@ include fixtures/no-site.seq
@@ stdin
yYy
\n
abc.seq\n
\n
@@ stdout
@@ include fixtures/banner-ansi.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
y\e[21;0;H\e[K
Do you wish file output {default is yes}?\n\r\n\r
Y\e[21;0;H\e[K
Do you wish only the graphical display {default is yes}?\n\r
y\e[21;0;H\e[K
@@ include fixtures/extensions-file.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc.seq]\n\r
@@ expect-file abc.seq.deg
@@ expect-missing abc.deg
