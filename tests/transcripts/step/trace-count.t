# A motif file of N = 3 records and a sequence of 23 letters: at each of the
# three reading positions the trace line and its pause come N + 1 times; the
# 20 positions of the draining phase only echo.
@@ file sequence.mtf
A: AAAAAAA\n
G: GGGGGGG\n
T: TTTTTTT\n
@@ file abc.seq
CCCCCCCCCCCCCCCCCCCCCCC\n
@@ stdin
\n\nn\n
\n
abc\n
\n
\n\n\n\n\n\n\n\n\n\n\n\n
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
T: TTTTTTT\n\n\r
T, 0, TTTTTTT\n\r
@@ include fixtures/step-pause.txt
\n\r
, 3, \n\r
@@ include fixtures/step-pause.txt
A: AAAAAAA\n\n\r
A, 0, AAAAAAA\n\r
@@ include fixtures/step-pause.txt
G: GGGGGGG\n\n\r
G, 0, GGGGGGG\n\r
@@ include fixtures/step-pause.txt
T: TTTTTTT\n\n\r
T, 0, TTTTTTT\n\r
@@ include fixtures/step-pause.txt
\n\r
, 3, \n\r
@@ include fixtures/step-pause.txt
A: AAAAAAA\n\n\r
A, 0, AAAAAAA\n\r
@@ include fixtures/step-pause.txt
G: GGGGGGG\n\n\r
G, 0, GGGGGGG\n\r
@@ include fixtures/step-pause.txt
T: TTTTTTT\n\n\r
T, 0, TTTTTTT\n\r
@@ include fixtures/step-pause.txt
\n\r
, 3, \n\r
@@ include fixtures/step-pause.txt
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
A: AAAAAAA\n\n\rG: GGGGGGG\n\n\rT: TTTTTTT\n\n\r\n\r
@@ expect-file abc.deg
