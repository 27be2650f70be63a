# Standard input ends after the first answer: no line can be read, each
# counts as unintelligible, the pauses return at once, the fourth ends the run.
@@ stdin
y\n
@@ stdout
@@ include fixtures/banner-step.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n\r\r\n
Do you wish file output {default is yes}?\n\r\n\r
\n\rThe choices indicated are the only ones available\n\r
You have 3 opportunities remaining.\n\r
@@ include fixtures/step-pause.txt
\n\r\r\n
Do you wish file output {default is yes}?\n\r\n\r
\n\rThe choices indicated are the only ones available\n\r
You have 2 opportunities remaining.\n\r
@@ include fixtures/step-pause.txt
\n\r\r\n
Do you wish file output {default is yes}?\n\r\n\r
\n\rThe choices indicated are the only ones available\n\r
You have 1 opportunities remaining.\n\r
@@ include fixtures/step-pause.txt
\n\r\r\n
Do you wish file output {default is yes}?\n\r\n\r
\n\rYou have had multiple attempts to guess an understandable input\n\r
  BYE!!!
@@ include fixtures/step-pause.txt
