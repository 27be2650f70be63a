# Standard input ends after the first answer: every later key that cannot be
# read is unintelligible and echoes nothing, every pause returns at once, and
# the fourth attempt ends the run.
@@ stdin
\r
@@ stdout
@@ include fixtures/banner-ansi.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\r\e[21;0;H\e[K
Do you wish file output {default is yes}?\n\r\n\r
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
\e[21;0;H\e[K\e[22;0;H\e[K\e[23;0;H\e[K\e[24;0;H\e[K\e[25;0;H\e[K\e[26;0;H\e[K\e[21;5;H
Do you wish file output {default is yes}?\n\r\n\r
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
\e[21;0;H\e[K\e[22;0;H\e[K\e[23;0;H\e[K\e[24;0;H\e[K\e[25;0;H\e[K\e[26;0;H\e[K\e[21;5;H
Do you wish file output {default is yes}?\n\r\n\r
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
\e[21;0;H\e[K\e[22;0;H\e[K\e[23;0;H\e[K\e[24;0;H\e[K\e[25;0;H\e[K\e[26;0;H\e[K\e[21;5;H
Do you wish file output {default is yes}?\n\r\n\r
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
