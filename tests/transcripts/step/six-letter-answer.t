# "yessir" is read four letters at a time: "yess" answers the first question
# yes, and the second receives "ir" with the line end, "i" being
# unintelligible; after the pause (it takes one byte) "n" answers it.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file abc.seq
@@ include fixtures/no-site.seq
@@ stdin
yessir\n
\n
n\n
\n
abc\n
\n\n\n\n\n\n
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
\n\r\r\n
@@ include fixtures/extensions-screen.txt
@@ include fixtures/name-prompts.txt
@@ include fixtures/step-no-site-reading-pass.txt
@@ include fixtures/step-no-site-reading-pass.txt
@@ include fixtures/step-no-site-draining-phase.txt
@@ expect-missing abc.deg
