# Empty lines at the three questions and the motif and output names, abc for
# the sequence. The scan echoes every motif line read; at the two positions
# of the reading phase (22 letters) it writes the trace line with its pause
# after each of the three reads, the end read included, whose number is the
# last comparison's count stopped at limit + 1. No site: abc.deg stays empty.
@@ file sequence.mtf
@@ include fixtures/no-site.mtf
@@ file abc.seq
@@ include fixtures/no-site.seq
@@ stdin
\n\n\n
\n
abc\n
\n
\n\n\n\n\n\n
@@ stdout
@@ include fixtures/banner-step.txt
@@ include fixtures/step-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [abc]\n\r
@@ include fixtures/step-no-site-reading-pass.txt
@@ include fixtures/step-no-site-reading-pass.txt
@@ include fixtures/step-no-site-draining-phase.txt
@@ expect-file abc.deg
