# "n" to the first question: mismatch limit 1; the worked example's display.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
n\r\r
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-plain.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
n\n\r\r\n
                                                  \n\r
Do you wish file output {default is yes}?\n\r\n\r
\r\n\r\r\n
                                                  \n\r
Do you wish only the graphical display {default is yes}?\n\r
\r\n\r\r\n
                                                  \n\r
@@ include fixtures/extensions-file.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
