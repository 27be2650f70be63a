# Four unintelligible lines to the first question end the run after the
# goodbye and its pause. Each pause takes one byte: the "." lines.
@@ stdin
?\n
.
may\n
.
x\n
.
-\n
.
@@ stdout
@@ include fixtures/banner-step.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
@@ include fixtures/step-pause.txt
\n\r\r\n
Do you wish 2 {default is yes}?\n\r\n\n
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
@@ include fixtures/step-pause.txt
\n\r\r\n
Do you wish 2 {default is yes}?\n\r\n\n
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
@@ include fixtures/step-pause.txt
\n\r\r\n
Do you wish 2 {default is yes}?\n\r\n\n
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
@@ include fixtures/step-pause.txt
