#!/usr/bin/env python3
"""Writes the seeded case that bench/cli_compare.sh times: a gzipped FASTA of
contigs of 0.2 to 3 million letters (a little soft-masked) and 40 random
motifs of 10 to 20 letters, as a .mtf file and as a FASTA of patterns.

  make_fasta.py SEED LETTERS OUT.fa.gz      (also writes OUT.mtf and OUT.patterns.fa)
"""

import gzip
import random
import sys


def main(seed, total, out):
    rng = random.Random(seed)
    with gzip.open(out, "wt", compresslevel=6) as f:
        made = contig = 0
        while made < total:
            n = min(total - made, rng.randint(200_000, 3_000_000))
            f.write(f">contig{contig} generated\n")
            letters = "".join(rng.choices("ACGTacgt", weights=[3, 2, 2, 3, 1, 1, 1, 1], k=n))
            f.write("\n".join(letters[i:i + 60] for i in range(0, n, 60)) + "\n")
            made += n
            contig += 1
    base = out[:-len(".fa.gz")] if out.endswith(".fa.gz") else out
    motifs = random.Random(seed + 1)
    with open(base + ".mtf", "w") as mtf, open(base + ".patterns.fa", "w") as fasta:
        for k in range(40):
            pattern = "".join(motifs.choices("ACGT", k=motifs.randint(10, 20)))
            mtf.write(f"m{k}: {pattern}\n")
            fasta.write(f">m{k}\n{pattern}\n")


if __name__ == "__main__":
    main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])
