# Three unintelligible keys (a line feed, an escape byte, a digit) count down
# 3, 2, 1; each clears the six rows below the question's row and writes the
# question again from column 5. Then "n" gives limit 1, and the next question
# starts again from four attempts. Every pause takes one byte.
@@ file sequence.mtf
@@ include fixtures/worked-example.mtf
@@ file abc.seq
@@ include fixtures/worked-example.seq
@@ stdin
\n.\e.7.n
\r\r
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-ansi.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
\e[21;0;H\e[K\e[22;0;H\e[K\e[23;0;H\e[K\e[24;0;H\e[K\e[25;0;H\e[K\e[26;0;H\e[K\e[21;5;H
Do you wish 2 {default is yes}?\n\r\n\n
\e
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
\e[21;0;H\e[K\e[22;0;H\e[K\e[23;0;H\e[K\e[24;0;H\e[K\e[25;0;H\e[K\e[26;0;H\e[K\e[21;5;H
Do you wish 2 {default is yes}?\n\r\n\n
7
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
\e[21;0;H\e[K\e[22;0;H\e[K\e[23;0;H\e[K\e[24;0;H\e[K\e[25;0;H\e[K\e[26;0;H\e[K\e[21;5;H
Do you wish 2 {default is yes}?\n\r\n\n
n\e[21;0;H\e[K
Do you wish file output {default is yes}?\n\r\n\r
\r\e[21;0;H\e[K
Do you wish only the graphical display {default is yes}?\n\r
\r\e[21;0;H\e[K
@@ include fixtures/extensions-file.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ expect-file abc.deg
@@ include fixtures/worked-example-display.txt
