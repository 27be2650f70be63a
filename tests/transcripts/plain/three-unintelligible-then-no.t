# Three unintelligible keys count down 3, 2, 1, each followed by a line of 50
# blanks and the question again; "n" then gives limit 1.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
\n.x.\e.n
\r\r
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-plain.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
x
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\e
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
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
