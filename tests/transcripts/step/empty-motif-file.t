# An empty motif file: every pass ends at its first read. The reading
# phase's one position (21 letters) traces two empty strings with the number
# 0, as no record has been compared; the draining phase only echoes the empty
# piece. No site, so the screen list is empty too.
@@ file sequence.mtf
@@ file abc.seq
ACGTACGTACGTACGTACGTA\n
@@ stdin
\nn\n
\n
abc\n
\n
@@ stdout
@@ include fixtures/banner-step.txt
There can be 1 or 2 mismatched nucleotides. Do you wish 2 {default is yes}?\n\r\n\n
\n\r\r\n
Do you wish file output {default is yes}?\n\r\n\r
\n\r\r\n
@@ include fixtures/extensions-screen.txt
@@ include fixtures/name-prompts.txt
\n\r
, 0, \n\r
@@ include fixtures/step-pause.txt
\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r
\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r
