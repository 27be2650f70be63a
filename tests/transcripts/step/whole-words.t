# Answers typed as whole words are taken by their first letter: "no" gives
# limit 1, "yes" file output, "No" the position list.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file abc.seq
@@ include fixtures/no-site.seq
@@ stdin
no\n
yes\n
No\n
\n
abc\n
out\n
\n\n\n\n\n\n
@@ stdout
@@ include fixtures/banner-step.txt
@@ include fixtures/step-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
A: AAAAAAA\n\n\r
A, 0, AAAAAAA\n\r
@@ include fixtures/step-pause.txt
G: GGGGGGG\n\n\r
G, 0, GGGGGGG\n\r
@@ include fixtures/step-pause.txt
\n\r
, 2, \n\r
@@ include fixtures/step-pause.txt
A: AAAAAAA\n\n\r
A, 0, AAAAAAA\n\r
@@ include fixtures/step-pause.txt
G: GGGGGGG\n\n\r
G, 0, GGGGGGG\n\r
@@ include fixtures/step-pause.txt
\n\r
, 2, \n\r
@@ include fixtures/step-pause.txt
@@ include fixtures/step-no-site-draining-phase.txt
@@ expect-file out.deg
