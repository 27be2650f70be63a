# "n" to file output: the sites are listed on the screen, no output file.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
nn
\n
abc\n
@@ stdout
@@ include fixtures/banner-plain.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
n\n\r\r\n
                                                  \n\r
Do you wish file output {default is yes}?\n\r\n\r
n\n\r\r\n
                                                  \n\r
@@ include fixtures/extensions-screen.txt
@@ include fixtures/name-prompts.txt
1, TTA   11, BOXA   13, TTA   19, SP\x20\x20\x20
@@ expect-missing abc.deg
