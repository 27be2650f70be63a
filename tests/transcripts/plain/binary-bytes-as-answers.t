# Binary bytes as answers (a zero byte, an escape, a Ctrl-Z, bytes above 127)
# are unintelligible keys, each echoed as it is; the pauses take such bytes
# too. The fourth ends the run; the Enter keys after it are never read.
@@ stdin
\0\xff\e\x80\x1a\0\xfe\x01\r\r\r
@@ stdout
@@ include fixtures/banner-plain.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\0
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\e
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\x1a
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
                                                  \n\r
Do you wish 2 {default is yes}?\n\r\n\n
\xfe
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
\n\rSTRIKE ANY KEY TO CONTINUE\n\r
