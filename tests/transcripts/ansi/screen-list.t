# "n" to file output: no graphical-display question, two extension lines, no
# output name; the sites are listed on the screen after the dialogue and no
# output file is written.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
NN
\n
abc\n
@@ stdout
@@ include fixtures/banner-ansi.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
N\e[21;0;H\e[K
Do you wish file output {default is yes}?\n\r\n\r
N\e[21;0;H\e[K
@@ include fixtures/extensions-screen.txt
@@ include fixtures/name-prompts.txt
1, TTA   11, BOXA   13, TTA   19, SP\x20\x20\x20
@@ expect-missing abc.deg
@@ expect-missing .deg
