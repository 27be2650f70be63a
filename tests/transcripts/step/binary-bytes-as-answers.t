# Answer lines that begin with binary bytes (a zero byte, a byte above 127,
# an escape sequence, a Ctrl-Z) are unintelligible; each pause takes one
# byte. The first answer is read up to its fourth character, so its line end
# is what the first pause takes. The fourth answer ends the run; the empty
# lines after it are never read.
@@ stdin
\0yes
\n
\xffY\n
.
\e[A\n
\0
\x1a\n
.
\n\n\n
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
