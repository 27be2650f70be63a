# Standard input is empty: four keys that cannot be read end the run at the
# first question; nothing is echoed and every pause returns at once.
@@ stdin
@@ stdout
@@ include fixtures/banner-plain.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
