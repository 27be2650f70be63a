# Names longer than 10 characters are cut to their first 10 and the rest of
# the line is discarded: motifs_of_today, sequence_of_today and
# results_of_today become motifs_of_.mtf, sequence_o.seq and results_of.deg.
@@ file motifs_of_.mtf
@@ include fixtures/no-site.mtf
@@ file sequence_o.seq
@@ include fixtures/no-site.seq
@@ stdin
\r\r\r
motifs_of_today\n
sequence_of_today\n
results_of_today\n
@@ stdout
@@ include fixtures/banner-ansi.txt
@@ include fixtures/ansi-three-defaults.txt
@@ include fixtures/name-prompts.txt
What is the name for the output file [sequence_o]\n\r
@@ expect-file results_of.deg
