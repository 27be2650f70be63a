# The fourth unintelligible key to the graphical-display question ends the
# run after the goodbye and its pause.
@@ stdin
\r\r1.2.3.4.
@@ stdout
@@ include fixtures/banner-plain.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\r\n\r\r\n
                                                  \n\r
Do you wish file output {default is yes}?\n\r\n\r
\r\n\r\r\n
                                                  \n\r
Do you wish only the graphical display {default is yes}?\n\r
1
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish only the graphical display {default is yes}?\n\r
2
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish only the graphical display {default is yes}?\n\r
3
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish only the graphical display {default is yes}?\n\r
4
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
