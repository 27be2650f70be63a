#!/usr/bin/env python3
"""The zelmor command run as a user runs it, one case per test.

  cli_cases.py --list                       the cases, one a line
  cli_cases.py ZELMOR ZELMOR_PLAIN CASE     runs one case

Each case makes its files in a fresh folder. A case whose outside tool
(seqkit, bedtools, gt) is missing exits 77, which CTest counts as skipped.
"""

import gzip
import os
import pty
import random
import resource
import select
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
SKIP = 77
CASES = {}


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def case(function):
    CASES[function.__name__.replace("_", "-")] = function
    return function


def need(tool):
    if shutil.which(tool) is None:
        raise Skip(f"{tool} is not installed")


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Run:
    def __init__(self, zelmor, plain, folder):
        self.zelmor, self.plain, self.folder = zelmor, plain, folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(data)
        return self.path(name)

    def zel(self, *args, stdin=b"", check=True, cpus=None):
        """cpus: the only CPUs the run may use."""
        result = subprocess.run([self.zelmor, *args], input=stdin, cwd=self.folder, capture_output=True,
                                timeout=300, preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
        if check and result.returncode != 0:
            raise Failure(f"zelmor {' '.join(args)} exited {result.returncode}: "
                          f"{result.stderr.decode(errors='replace')}")
        return result

    def plain_run(self, motif, sequence, limit, mode):
        """zelmor-plain's whole run in the folder: its screen list (mode 1)
        or its output file out.deg (modes 0 and 2)."""
        answers = ("\r" if limit == 2 else "n") + ("n" if mode == 1 else "\r")
        if mode != 1:
            answers += "\r" if mode == 0 else "n"
        answers += f"{motif}\n{sequence}\n" + ("" if mode == 1 else "out\n")
        out = self.path("out.deg")
        if os.path.exists(out):
            os.remove(out)
        result = subprocess.run([self.plain], input=answers.encode(), cwd=self.folder,
                                capture_output=True, timeout=300)
        expect(result.returncode == 0, "zelmor-plain failed")
        if mode == 1:
            return result.stdout
        with open(out, "rb") as f:
            return f.read()


# ---- reading the outputs --------------------------------------------------

def tsv_rows(text):
    lines = text.decode().splitlines()
    expect(lines != [], "no output at all")
    expect(lines[0] == "seqid\tstart\tend\tstrand\tmotif\tpattern\tmatched\tmismatches",
           f"TSV header: {lines[0]!r}")
    return [line.split("\t") for line in lines[1:]]


def screen_sites(screen):
    """(position, name) of every entry of zelmor-plain's screen list."""
    sites = []
    for line in screen.split(b"\n\r"):
        for entry in line.split(b"   "):
            if b", " in entry:
                position, name = entry.split(b", ", 1)
                if position.strip().lstrip(b"-").isdigit():
                    sites.append((int(position.strip().split()[-1]), name.decode()))
    return sites


def random_letters(rng, n, alphabet="ACGT"):
    return "".join(rng.choice(alphabet) for _ in range(n))


def random_motif_file(rng, count, alphabet="ACGTN"):
    lines = []
    for i in range(count):
        pattern = random_letters(rng, rng.randint(4, 12), alphabet)
        lines.append(f"M{i}: {pattern}\n")
    return "".join(lines)


def write_seq(run, name, rng, n):
    letters = random_letters(rng, n, "ACGTacgt")
    body = letters[:30] + "\n" + "\n".join(letters[i:i + 60] for i in range(30, n, 60)) + "\n"
    return run.write(name, body)


# ---- formats on hand-checked fixtures --------------------------------------

FORMAT_CASES = [
    # (fixture, options, expected file, formats)
    ("two.fa", ["-m", "0", "-s", "both"], "two", ["tsv", "bed", "gff3"]),
    ("overhang.fa", ["-m", "1", "--overhang"], "overhang", ["tsv", "bed", "gff3"]),
]


@case
def formats_on_fixtures(run):
    for fasta, options, expected, formats in FORMAT_CASES:
        for fmt in formats:
            got = run.zel("scan", "-M", os.path.join(FIXTURES, "two.mtf"), *options, "-f", fmt,
                          os.path.join(FIXTURES, fasta)).stdout
            with open(os.path.join(FIXTURES, f"{expected}.{fmt}"), "rb") as f:
                want = f.read()
            expect(got == want, f"{fasta} {options} -f {fmt}:\n{got.decode()}\nwanted\n{want.decode()}")
    # deg of a FASTA is shown on one strand only, as the interactive display.
    two_deg = os.path.join(FIXTURES, "two.deg")
    got = run.zel("scan", "-M", os.path.join(FIXTURES, "two.mtf"), "-m", "0", "-f", "deg",
                  os.path.join(FIXTURES, "two.fa")).stdout
    expect(got == open(two_deg, "rb").read(), "two.fa -f deg")


@case
def inputs_in_every_form(run):
    """The same records as FASTA, FASTQ, gzip, bgzip and on standard input
    give the same sites."""
    fasta = open(os.path.join(FIXTURES, "two.fa"), "rb").read()
    motifs = os.path.join(FIXTURES, "two.mtf")
    want = run.zel("scan", "-M", motifs, "-s", "both", os.path.join(FIXTURES, "two.fa")).stdout
    run.write("two.fa.gz", gzip.compress(fasta))
    subprocess.run(["bgzip", "-c", os.path.join(FIXTURES, "two.fa")], check=True,
                   stdout=open(run.path("two.bgz"), "wb"))
    run.write("two.fq", "@chr1 x\nACGTTGACTCAGGTTGAGTCAAC\n+\n" + "I" * 23 +
              "\n@chr2\ntgactcaNNAC\n+chr2\n" + "I" * 11 + "\n")
    run.write("crlf.fa", fasta.replace(b"\n", b"\r\n"))
    for args, stdin in [(["two.fa.gz"], b""), (["two.bgz"], b""), (["two.fq"], b""), (["crlf.fa"], b""),
                        ([], fasta), (["-"], gzip.compress(fasta))]:
        got = run.zel("scan", "-M", motifs, "-s", "both", *args, stdin=stdin).stdout
        expect(got == want, f"{args}: {got.decode()}")
    # bgzip blocks, then a plain gzip member, then blocks again: one stream of
    # gzip members, which both bgzip readers (one thread, several) take whole.
    head, body = fasta.split(b"\n", 1)
    run.write("mixed.bgz", subprocess.run(["bgzip", "-c"], input=head + b"\n", check=True,
                                          stdout=subprocess.PIPE).stdout[:-28] + gzip.compress(body[:7]) +
              subprocess.run(["bgzip", "-c"], input=body[7:], check=True, stdout=subprocess.PIPE).stdout)
    for threads in ["1", "4"]:
        got = run.zel("scan", "-M", motifs, "-s", "both", "-j", threads, "mixed.bgz").stdout
        expect(got == want, f"mixed.bgz -j {threads}: {got.decode()}")
    # Two files in a row are two sets of records.
    got = run.zel("scan", "-M", motifs, "-s", "both", "two.fa.gz", "two.fq").stdout
    expect(got == want + want.split(b"\n", 1)[1], "two files in a row")


def bgzf_blocks(data, cuts):
    """data as bgzip blocks that end at the places in cuts (an empty block
    where a place repeats), with the end-of-file block."""
    import struct
    import zlib
    out = b""
    for start, end in zip([0] + cuts, cuts + [len(data)]):
        part = data[start:end]
        compress = zlib.compressobj(6, zlib.DEFLATED, -15)
        body = compress.compress(part) + compress.flush()
        size = 18 + len(body) + 8
        out += (b"\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0" + struct.pack("<H", size - 1) + body +
                struct.pack("<II", zlib.crc32(part), len(part)))
    return out + b"\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\x1b\0\x03\0\0\0\0\0\0\0\0\0"


@case
def bgzip_blocks_that_end_anywhere(run):
    """bgzip blocks that end inside a line end, a header and a record's
    first letters, empty blocks among them, give the sites of the plain
    file on one thread and several, as a file, on a pipe, and as standard
    input that is a file read partly before."""
    rng = random.Random(11)
    records = []
    for k in range(30):
        letters = random_letters(rng, rng.choice([5, 300, 70000]), "ACGTacgtN")
        records.append(f">r{k} some words\r\n" +
                       "\r\n".join(letters[i:i + 61] for i in range(0, len(letters), 61)) + "\r\n")
    text = "".join(records).encode()
    run.write("m.mtf", "".join(f"M{i}: {random_letters(rng, rng.randint(6, 12))}\n" for i in range(6)))
    run.write("crlf.fa", text)
    want = run.zel("scan", "-M", "m.mtf", "-s", "both", "crlf.fa").stdout
    cuts = set()
    for at in range(len(text)):
        if text[at:at + 2] == b"\r\n" and rng.random() < 0.02:
            cuts.add(at + 1)  # between the two bytes of a line end
        if text[at:at + 1] == b">":
            cuts.update([at, at + 1, at + 3, at + 8])  # before, just inside and inside the header
    places = sorted(cuts)
    places = places[:40] + [places[40]] * 3 + places[41:]  # empty blocks
    # Blocks of at most 64 KB.
    cut_list, last = [], 0
    for place in places + [len(text)]:
        while place - last > 60000:
            last += 60000
            cut_list.append(last)
        if place < len(text):
            cut_list.append(place)
        last = place
    stream = bgzf_blocks(text, cut_list)
    run.write("cuts.bgz", stream)
    run.write("after.bin", b"skipped\n" + stream)
    for threads in ["1", "4", "8"]:
        got = run.zel("scan", "-M", "m.mtf", "-s", "both", "-j", threads, "cuts.bgz").stdout
        expect(got == want, f"cuts.bgz -j {threads}")
        got = run.zel("scan", "-M", "m.mtf", "-s", "both", "-j", threads, stdin=stream).stdout
        expect(got == want, f"cuts.bgz piped, -j {threads}")
        with open(run.path("after.bin"), "rb") as given:
            given.seek(8)
            result = subprocess.run([run.zelmor, "scan", "-M", "m.mtf", "-s", "both", "-j", threads],
                                    stdin=given, cwd=run.folder, capture_output=True, timeout=300)
        expect(result.returncode == 0 and result.stdout == want,
               f"cuts.bgz as standard input from its place, -j {threads}: {result.stderr!r}")


@case
def gzip_members_and_long_streams(run):
    """A gzip file of several members, each cut mid-record and far larger than
    one read of compressed bytes, gives the sites of the plain file, on one
    thread and on several."""
    rng = random.Random(7)
    records = []
    for k in range(40):
        letters = "".join(rng.choices("ACGTacgtN", k=60 * rng.randint(1, 3000)))
        records.append(f">r{k} x\n" + "\n".join(letters[i:i + 60] for i in range(0, len(letters), 60)) + "\n")
    text = "".join(records).encode()
    run.write("big.fa", text)
    cuts = [0, len(text) // 3 + 17, 2 * len(text) // 3 + 5, len(text)]
    run.write("big.fa.gz", b"".join(gzip.compress(text[a:b], compresslevel=1) for a, b in zip(cuts, cuts[1:])))
    expect(os.path.getsize(run.path("big.fa.gz")) > 3 << 18, "the compressed file spans many reads")
    want = run.zel("scan", "-p", "A=TGACTCA", "-p", "B=GGNNCC", "-s", "both", "-m", "1", "big.fa").stdout
    expect(len(tsv_rows(want)) > 1000, "the plain file has sites")
    for threads in ["1", "4"]:
        got = run.zel("scan", "-p", "A=TGACTCA", "-p", "B=GGNNCC", "-s", "both", "-m", "1", "-j", threads,
                      "big.fa.gz").stdout
        expect(got == want, f"-j {threads}: the gzip members give other sites")


@case
def a_gzip_stream_inflated_on_many_threads(run):
    """Given threads enough, one gzip stream is inflated on several of them:
    from a file and from a pipe the sites of the plain file; cut short or
    with a wrong CRC-32, an error that names the input, after only true
    sites."""
    rng = random.Random(23)
    letter_of = bytes(b"ACGTacgtN"[i % 9] for i in range(256))
    records = []
    for k in range(12):
        letters = rng.randbytes(60 * rng.randint(5000, 30000)).translate(letter_of)
        records.append(b">g%d\n" % k + b"\n".join(letters[i:i + 60] for i in range(0, len(letters), 60)) + b"\n")
    text = b"".join(records)
    data = gzip.compress(text, compresslevel=1)
    expect(len(data) > 4 << 20, f"{len(data)} bytes: too few for the file to be inflated on several threads")
    run.write("many.fa", text)
    run.write("many.fa.gz", data)
    motifs = ["-p", "A=TGACTCA", "-p", "B=GGNNCCAATT", "-s", "both", "-m", "1"]
    want = run.zel("scan", *motifs, "-j", "1", "many.fa").stdout
    whole = {tuple(r) for r in tsv_rows(want)}
    expect(len(whole) > 10000, f"{len(whole)} sites")
    expect(run.zel("scan", *motifs, "-j", "16", "many.fa.gz").stdout == want, "the file, -j 16")
    expect(run.zel("scan", *motifs, "-j", "16", stdin=data).stdout == want, "the pipe, -j 16")
    run.write("cut.fa.gz", data[: len(data) * 2 // 5])
    wrong_crc = bytearray(data)
    wrong_crc[-8] ^= 1
    for name, stdin in [("cut.fa.gz", b""), (None, data[: len(data) * 3 // 5]), (None, bytes(wrong_crc))]:
        result = run.zel("scan", *motifs, "-j", "16", *([name] if name else []), stdin=stdin, check=False)
        told = (name or "standard input").encode()
        expect(result.returncode == 1 and
               result.stderr == b"zelmor: " + told + b": corrupt or truncated compressed data\n",
               f"{told.decode()}: status {result.returncode}, {result.stderr!r}")
        expect({tuple(r) for r in tsv_rows(result.stdout)} <= whole, f"{told.decode()}: a site not in the file")


@case
def every_format_is_the_same_on_any_number_of_threads(run):
    """Records of every size (empty, shorter than a motif, far longer than a
    piece of work) give on several threads the bytes of one thread, and the
    TSV keeps record, position, motif-file order, plus before minus."""
    rng = random.Random(11)
    sizes = [0, 3, 1, 40, 250000, 7, 0, 90000, 2, 600000] + [rng.randint(0, 300) for _ in range(300)] + [120000]
    records = []
    for k, size in enumerate(sizes):
        letters = random_letters(rng, size, "ACGTacgtN")
        records.append(f">r{k}\n" + "\n".join(letters[i:i + 70] for i in range(0, size, 70)) + "\n")
    run.write("sizes.fa", "".join(records))
    motifs = ["-p", "A=TGACTCA", "-p", "B=GGNNCC", "-p", "C=ACGTA"]
    for fmt, strand in [("tsv", "both"), ("bed", "both"), ("gff3", "both"), ("html", "both"), ("deg", "plus")]:
        args = ["scan", *motifs, "-m", "1", "-s", strand, "-f", fmt, "sizes.fa"]
        want = run.zel(*args, "-j", "1").stdout
        for threads in ["2", "7"]:
            # The page shows the command that made it.
            got = run.zel(*args, "-j", threads).stdout.replace(f"-j {threads}".encode(), b"-j 1")
            expect(got == want, f"-f {fmt} -j {threads} differs from -j 1")
        if fmt == "tsv":
            rows = tsv_rows(want)
            expect(len(rows) > 10000, f"{len(rows)} sites")
            keys = [(int(r[0][1:]), int(r[1]), "ABC".index(r[4]), r[3] == "-") for r in rows]
            expect(keys == sorted(keys) and len(set(keys)) == len(keys), "the TSV is out of order")
            expect({r[0] for r in rows} >= {"r4", "r7", "r9", f"r{len(sizes) - 1}"}, "a long record has no site")


@case
def long_records_cut_while_they_are_read(run):
    """Records of megabytes, whose pieces are scanned on several threads
    while the rest of the record is still read: the bytes of one thread, with
    and without overhangs, from a plain, a gzip and a piped file; and a gzip
    file cut short inside such a record is an error, after only true sites."""
    rng = random.Random(17)
    sizes = [3500000, 0, 25, 2200000, (1 << 20) + 3]
    records = []
    for k, size in enumerate(sizes):
        letters = "".join(rng.choices("ACGTacgtN", k=size))
        end = "\r\n" if k == 3 else "\n"
        records.append(f">r{k}\n" + end.join(letters[i:i + 60] for i in range(0, size, 60)) + end)
    text = "".join(records).encode()
    run.write("long.fa", text)
    run.write("long.fa.gz", gzip.compress(text, compresslevel=1))
    motifs = ["-p", "A=TGACTCA", "-p", "B=GGNNCCAATT"]
    for extra in [[], ["--overhang"]]:
        for fmt in ["tsv", "bed"]:
            args = ["scan", *motifs, "-m", "2", "-s", "both", *extra, "-f", fmt]
            want = run.zel(*args, "-j", "1", "long.fa").stdout
            expect(len(want) > 1 << 20, f"-f {fmt} {extra}: {len(want)} bytes of sites")
            for threads in ["3", "8"]:
                for name in ["long.fa", "long.fa.gz"]:
                    got = run.zel(*args, "-j", threads, name).stdout
                    expect(got == want, f"-f {fmt} {extra} -j {threads} {name} differs from -j 1")
            piped = run.zel(*args, "-j", "4", stdin=text).stdout
            expect(piped == want, f"-f {fmt} {extra}: from a pipe")
    # Where a site starts at almost every place, a piece cut one start too
    # far, or too short, shows: mostly A, a long and a short motif.
    dense = []
    for k, size in enumerate([2200000, 1100000]):
        letters = "".join(rng.choices("AAAAAAAAAAAAAAAAAAAC", k=size))
        dense.append(f">d{k}\n" + "\n".join(letters[i:i + 70] for i in range(0, size, 70)) + "\n")
    run.write("dense.fa", "".join(dense))
    for extra in [[], ["--overhang"]]:
        args = ["scan", "-p", "L=AAAAAAAAAAAAAAAAAAAA", "-p", "S=AAAAAAA", "-m", "2", *extra, "-f", "bed"]
        want = run.zel(*args, "-j", "1", "dense.fa").stdout
        sites = want.count(b"\n")
        expect(sites > 5000000, f"{extra}: {sites} sites")
        expect(run.zel(*args, "-j", "8", "dense.fa").stdout == want, f"dense {extra}: -j 8 differs from -j 1")
    # Cut inside the first record, a few megabytes in.
    whole = {tuple(r) for r in tsv_rows(run.zel("scan", *motifs, "-m", "2", "-j", "1", "long.fa").stdout)}
    data = gzip.compress(text, compresslevel=1)
    run.write("cut.fa.gz", data[: len(data) * 2 // 5])
    result = run.zel("scan", *motifs, "-m", "2", "-j", "4", "cut.fa.gz", check=False)
    expect(result.returncode == 1 and result.stderr == b"zelmor: cut.fa.gz: corrupt or truncated compressed data\n",
           f"status {result.returncode}, {result.stderr!r}")
    expect({tuple(r) for r in tsv_rows(result.stdout)} <= whole, "a site that is not in the file")


@case
def records_streamed_through_letter_chunks(run):
    """On several threads a line format's letters go into chunks of a
    megabyte shared by the records, each chunk after the first beginning
    with the last letters of the one before: hundreds of thousands of tiny
    records (so that chunks change inside records shorter than a motif),
    one of mostly blank lines, one long record on a single line with no line
    end at the end of the file, CRLF ends, and the same as FASTQ: the bytes
    of one thread, also where the scan has a core of its own only."""
    rng = random.Random(23)
    records = []
    for k in range(240000):
        size = rng.choice([0, 1, 3, 7, 12, 19, 25, 31, 33, 40])
        letters = "".join(rng.choices("ACGTN", k=size))
        end = "\r\n" if k % 3 == 0 else "\n"
        records.append(f">t{k}{end}" + end.join(letters[i:i + 9] for i in range(0, size, 9)) + end)
    records.append(">blank\n" + "\n \n\t\n" * 300000 + "ACGTACGTAC\n")
    records.append(">line\n" + "".join(rng.choices("ACGTacgtN", k=3000000)))
    run.write("tiny.fa", "".join(records))
    reads = []
    for k in range(30000):
        letters = "".join(rng.choices("ACGT", k=rng.randint(0, 150)))
        reads.append(f"@q{k}\n{letters}\n+\n{'I' * len(letters)}\n")
    run.write("reads.fq", "".join(reads))
    motifs = ["-p", "A=TGACTCA", "-p", "B=GGNNCC", "-p", "C=ACGTACGTACGTACGTACGT"]
    two_cores = set(sorted(os.sched_getaffinity(0))[:2])
    for name, fmt, extra in [("tiny.fa", "tsv", ["--overhang"]), ("tiny.fa", "bed", ["--overhang"]),
                             ("tiny.fa", "gff3", []), ("reads.fq", "tsv", [])]:
        if True:
            args = ["scan", *motifs, "-m", "2", "-s", "both", *extra, "-f", fmt, name]
            want = run.zel(*args, "-j", "1").stdout
            lines = want.count(b"\n")
            expect(lines > 100000, f"{name} -f {fmt}: {lines} lines")
            for threads in ["2", "8"]:
                got = run.zel(*args, "-j", threads).stdout
                expect(got == want, f"{name} -f {fmt} -j {threads} differs from -j 1")
            # Two cores: the reading's threads take them, and the scan runs
            # in turn on one.
            if len(two_cores) == 2:
                got = run.zel(*args, "-j", "2", check=False, cpus=two_cores).stdout
                expect(got == want, f"{name} -f {fmt} on two cores differs from -j 1")


@case
def memory_stays_bounded_where_every_place_is_a_site(run):
    """Over six million sites, whose TSV is over 250 MB, written while the
    scan runs on several threads: the program's peak memory stays far below."""
    with open(run.zelmor, "rb") as f:
        if b"__asan_init" in f.read():
            raise Skip("the sanitizer's own memory hides the program's")
    rng = random.Random(5)
    letters = random_letters(rng, 3000000)
    run.write("dense.fa", ">dense\n" + "\n".join(letters[i:i + 80] for i in range(0, len(letters), 80)) + "\n")
    run.zel("scan", "-p", "a=NNNNNNNN", "-p", "b=ACGTNNNN", "-m", "1", "-s", "both", "-j", "4",
            "-o", "sites.tsv", "dense.fa")
    size = os.path.getsize(run.path("sites.tsv"))
    expect(size > 250 << 20, f"the TSV has {size} bytes")
    os.remove(run.path("sites.tsv"))
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    expect(peak_kb < 100 << 10, f"peak memory {peak_kb // 1024} MB")


@case
def a_long_record_id_is_not_held_once_per_site(run):
    """A header whose first word runs on for a hundred kilobytes (a line end
    lost in a damaged file can make one): every line of every format carries
    the whole id, as it does a short one, and on several threads, with a site
    at every place and a gigabyte of lines, the peak memory stays small."""
    rng = random.Random(29)
    long_id = "".join(rng.choices("ACGTacgt", k=300))
    letters = random_letters(rng, 3000)
    body = "\n".join(letters[i:i + 60] for i in range(0, len(letters), 60)) + "\n"
    run.write("short.fa", ">S\n" + body + ">T x\nACGTTGACTCA\n")
    run.write("long.fa", f">{long_id} first\n" + body + ">T x\nACGTTGACTCA\n")
    for fmt in ["tsv", "bed", "gff3"]:
        args = ["scan", "-p", "A=TGACTCA", "-p", "B=GGNNCC", "-s", "both", "-m", "1", "-f", fmt]
        short = run.zel(*args, "-j", "1", "short.fa").stdout
        want = b"".join(long_id.encode() + line[1:] if line.startswith(b"S\t") else line
                        for line in short.splitlines(keepends=True))
        expect(want.count(long_id.encode()) > 100, f"-f {fmt}: {want.count(long_id.encode())} sites")
        for threads in ["1", "4"]:
            expect(run.zel(*args, "-j", threads, "long.fa").stdout == want, f"-f {fmt} -j {threads}")
    with open(run.zelmor, "rb") as f:
        if b"__asan_init" in f.read():
            return  # the sanitizer's own memory hides the program's
    huge_id = "".join(rng.choices("ACGT", k=100000))
    run.write("huge.fa", f">{huge_id}\n" + "\n".join(letters[i:i + 60] for i in range(0, len(letters), 60)) + "\n")
    run.zel("scan", "-p", "n=NNNN", "-m", "0", "-j", "4", "-o", "/dev/null", "huge.fa")
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    expect(peak_kb < 100 << 10, f"peak memory {peak_kb // 1024} MB")


@case
def long_records_are_held_a_few_at_a_time(run):
    """Records of 24 million letters, read on their own thread while earlier
    ones are scanned: the peak memory stays below four such records (each
    record's buffer is taken once at its full size, not grown by doublings
    that hold two copies)."""
    with open(run.zelmor, "rb") as f:
        if b"__asan_init" in f.read():
            raise Skip("the sanitizer's own memory hides the program's")
    # Written a line at a time: what this process holds when it starts
    # zelmor counts as zelmor's.
    record_size, plant = 24000000, 17000000  # one site a record, far into it
    line, planted = "ACGT" * 20 + "\n", "A" + "T" * 10 + ("ACGT" * 18)[:69] + "\n"
    with open(run.path("long.fa"), "w") as f:
        for k in range(4):
            f.write(f">r{k}\n")
            for at in range(0, record_size, 80):
                f.write(planted if at == plant else line)
    rows = tsv_rows(run.zel("scan", "-p", "t=TTTTTTTTTT", "-m", "0", "-j", "4", "long.fa").stdout)
    expect([r[:3] for r in rows] == [[f"r{k}", str(plant + 2), str(plant + 11)] for k in range(4)],
           f"sites: {rows}")
    peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    expect(peak_kb < 4 * record_size // 1024, f"peak memory {peak_kb // 1024} MB")


@case
def options_that_change_sites(run):
    rows = tsv_rows(run.zel("scan", "-p", "R=TRACTCA", "-m", "0", os.path.join(FIXTURES, "two.fa")).stdout)
    expect(rows == [], f"without --iupac R matches nothing: {rows}")
    rows = tsv_rows(run.zel("scan", "-p", "R=TRACTCA", "-m", "0", "--iupac",
                            os.path.join(FIXTURES, "two.fa")).stdout)
    expect([r[0:3] for r in rows] == [["chr1", "5", "11"], ["chr2", "1", "7"]], f"--iupac: {rows}")
    # -p motifs follow the motif file's in output order at a shared position.
    rows = tsv_rows(run.zel("scan", "-M", os.path.join(FIXTURES, "two.mtf"), "-p", "again=TGACTCA", "-m", "0",
                            os.path.join(FIXTURES, "two.fa")).stdout)
    expect([r[4] for r in rows if r[1] == "5"] == ["AP1", "again"], f"-p order: {rows}")


# ---- agreement with zelmor-plain -----------------------------------------

def plain_agreement(run, motif_name, seq_name):
    for limit in (1, 2):
        screen = run.plain_run(motif_name, seq_name, limit, 1)
        rows = tsv_rows(run.zel("scan", "-M", motif_name + ".mtf", "-m", str(limit), "--overhang",
                                seq_name + ".seq").stdout)
        mine = sorted((max(int(r[1]), 1), r[4]) for r in rows)
        expect(mine == sorted(screen_sites(screen)),
               f"{seq_name} -m {limit}: {len(mine)} sites, zelmor-plain {len(screen_sites(screen))}")
        for mode, extra in ((2, []), (0, ["--display-only"])):
            want = run.plain_run(motif_name, seq_name, limit, mode)
            got = run.zel("scan", "-M", motif_name + ".mtf", "-m", str(limit), "--overhang", "-f", "deg",
                          *extra, seq_name + ".seq").stdout
            expect(got == want, f"{seq_name} -m {limit} mode {mode}: deg differs ({len(got)} vs {len(want)} bytes)")


@case
def agrees_with_plain_on_examples(run):
    for name in ("sequence.mtf", "lambdaor.seq", "lambda.seq"):
        shutil.copy(os.path.join(EXAMPLES, name), run.folder)
    plain_agreement(run, "sequence", "lambdaor")
    plain_agreement(run, "sequence", "lambda")


@case
def agrees_with_plain_on_random_cases(run):
    rng = random.Random(13)
    for i in range(12):
        run.write(f"m{i}.mtf", random_motif_file(rng, rng.randint(1, 25)))
        n = rng.choice([5, 20, 21, 22, 49, 50, 51, rng.randint(52, 3000)])
        write_seq(run, f"s{i}.seq", rng, n)
        plain_agreement(run, f"m{i}", f"s{i}")


# ---- agreement with a peer ---------------------------------------------------

def seqkit_sites(run, motifs, fasta, k):
    with open(run.path("patterns.fa"), "w") as f:
        for name, pattern in motifs:
            f.write(f">{name}\n{pattern}\n")
    out = subprocess.run(["seqkit", "locate", "-i", "-m", str(k), "-f", "patterns.fa", fasta],
                         cwd=run.folder, capture_output=True, check=True, timeout=300).stdout.decode()
    sites = set()
    for line in out.splitlines()[1:]:
        seqid, name, _pattern, strand, start, end, _matched = line.split("\t")
        sites.add((seqid, name, strand, int(start), int(end)))
    return sites


def zelmor_sites(run, motifs, fasta, k):
    args = ["scan", "-s", "both", "-m", str(k), fasta]
    for name, pattern in motifs:
        args += ["-p", f"{name}={pattern}"]
    rows = tsv_rows(run.zel(*args).stdout)
    # Output order: record (as in the file), position, motif order, plus before minus.
    records = [line[1:].split()[0] for line in open_text(run.path(fasta)) if line.startswith(">")]
    rank = {name: i for i, (name, _) in enumerate(motifs)}
    keys = [(records.index(r[0]), int(r[1]), rank[r[4]], r[3] == "-") for r in rows]
    expect(keys == sorted(keys), f"-m {k}: sites out of order")
    return {(r[0], r[4], r[3], int(r[1]), int(r[2])) for r in rows}


def open_text(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def seqkit_agreement(run, motifs, fasta):
    for k in (0, 1, 2):
        theirs, mine = seqkit_sites(run, motifs, fasta, k), zelmor_sites(run, motifs, fasta, k)
        expect(len(mine) > 0, f"no site at all with -m {k}")
        expect(mine == theirs, f"-m {k}: {len(mine)} sites, seqkit {len(theirs)}; only zelmor "
                               f"{sorted(mine - theirs)[:5]}, only seqkit {sorted(theirs - mine)[:5]}")


@case
def agrees_with_seqkit_on_lambda(run):
    need("seqkit")
    letters = "".join(open(os.path.join(EXAMPLES, "lambda.seq")).read().split())
    run.write("lambda.fa.gz", gzip.compress((">lambda\n" + "\n".join(
        letters[i:i + 70] for i in range(0, len(letters), 70)) + "\n").encode()))
    motifs = []
    for line in open(os.path.join(EXAMPLES, "sequence.mtf")):
        name, pattern = line.split(":", 1)
        pattern = pattern.strip()
        if "N" not in pattern.upper() and len(pattern) >= 8:
            motifs.append((name.replace(" ", "_"), pattern))
    expect(len(motifs) >= 3, "motifs of the example file")
    seqkit_agreement(run, motifs, "lambda.fa.gz")


@case
def agrees_with_seqkit_on_records(run):
    need("seqkit")
    rng = random.Random(7)
    motifs = [(f"m{i}", random_letters(rng, rng.randint(6, 14))) for i in range(8)]
    records = []
    for i in range(20):
        # One record long enough to be scanned on every thread, between
        # short ones scanned several at a time.
        length = 1_200_000 if i == 9 else rng.randint(30, 4000)
        letters = "".join(rng.choices("ACGTacgt", k=length))
        for _ in range(3):  # planted sites, so that -m 0 finds some too
            name, pattern = rng.choice(motifs)
            at = rng.randint(0, len(letters))
            letters = letters[:at] + pattern.lower() + letters[at:]
        records.append(f">r{i} x\n{letters}\n")
    run.write("many.fa", "".join(records))
    seqkit_agreement(run, motifs, "many.fa")


# ---- real consumers of BED and GFF3 ----------------------------------------------

@case
def bed_read_by_bedtools(run):
    """bedtools getfasta cuts out of the sequences exactly the letters the TSV
    names for every BED line, minus strand included."""
    need("bedtools")
    rng = random.Random(3)
    run.write("g.fa", "".join(f">c{i}\n{random_letters(rng, 2000)}\n" for i in range(3)))
    motifs = ["-p", "a=TGACTCA", "-p", "b=GGGCGGA", "-p", "c=CACGTG"]
    bed = run.zel("scan", *motifs, "-s", "both", "-m", "2", "-f", "bed", "g.fa").stdout
    rows = tsv_rows(run.zel("scan", *motifs, "-s", "both", "-m", "2", "g.fa").stdout)
    run.write("sites.bed", bed)
    cut = subprocess.run(["bedtools", "getfasta", "-fi", "g.fa", "-bed", "sites.bed", "-s", "-tab"],
                         cwd=run.folder, capture_output=True, timeout=120)
    expect(cut.returncode == 0, f"bedtools: {cut.stderr.decode()}")
    letters = [line.split("\t")[1] for line in cut.stdout.decode().splitlines()]
    expect(len(rows) > 100 and letters == [r[6] for r in rows], "bedtools getfasta and the TSV differ")
    sort = subprocess.run(["bedtools", "sort", "-i", "sites.bed"], cwd=run.folder, capture_output=True)
    expect(sort.returncode == 0 and sort.stderr == b"", f"bedtools sort: {sort.stderr.decode()}")


@case
def gff3_passes_validator(run):
    need("gt")
    rng = random.Random(4)
    run.write("g.fa", "".join(f">c{i}\n{random_letters(rng, 500)}\n" for i in range(3)))
    run.write("odd.mtf", "AP1; box: TGACTCA\nGC=GGGCGG\n")
    gff = run.zel("scan", "-M", "odd.mtf", "-p", "a;b&c%d,e=CACGTG", "-s", "both", "--overhang", "-f", "gff3",
                  "g.fa").stdout
    expect(gff.count(b"\n") > 20, "too few features to say anything")
    run.write("sites.gff3", gff)
    check = subprocess.run(["gt", "gff3validator", "sites.gff3"], cwd=run.folder, capture_output=True)
    expect(check.returncode == 0, f"gt gff3validator: {check.stderr.decode()}{check.stdout.decode()}")


# ---- errors ------------------------------------------------------------------

def error_files(run):
    run.write("m.mtf", "AP1: TGACTCA\n")
    run.write("empty.mtf", "")
    run.write("s.fa", ">s\nACGTTGACTCAGG\n")
    data = gzip.compress((">s\n" + "ACGT" * 50000 + "\n").encode())
    run.write("cut.fa.gz", data[: len(data) // 2])
    bad = bytearray(data)
    bad[len(bad) // 3: len(bad) // 3 + 8] = b"\xff" * 8
    run.write("bad.fa.gz", bytes(bad))
    crc = bytearray(data)
    crc[-8] ^= 1  # the member's CRC-32 no longer matches its data
    run.write("crc.fa.gz", bytes(crc))
    run.write("tail.fa.gz", data + b"not gzip")
    run.write("binary.fa", bytes(range(256)) * 4)
    # bgzip files of several blocks, damaged inside: a block's CRC-32 flipped,
    # bytes between two blocks, and cut short (on a pipe only the stream tells).
    run.write("b.fa", ">s\n" + "ACGT" * 100000 + "\n")
    blocks = subprocess.run(["bgzip", "-c", run.path("b.fa")], check=True, stdout=subprocess.PIPE).stdout
    second = int.from_bytes(blocks[16:18], "little") + 1
    third = second + int.from_bytes(blocks[second + 16:second + 18], "little") + 1
    crc = bytearray(blocks)
    crc[third - 8] ^= 1
    run.write("crc.bgz", bytes(crc))
    run.write("gap.bgz", blocks[:second] + b"xy" + blocks[second:])
    run.write("cut.bgz", blocks[:third - 100])
    run.write("cut1.bgz", blocks[:second - 100])
    run.write("ends.bgz", blocks[:third])  # cut at a block's end: no end-of-file block
    run.write("head.bgz", blocks[:40])
    size = bytearray(blocks)
    size[second - 4] ^= 1  # the first block's size field, its CRC-32 still right
    run.write("size.bgz", bytes(size))
    os.mkdir(run.path("folder"))
    os.symlink("s.fa", run.path("link.fa"))


ERRORS = [
    # (arguments, status, message on standard error)
    (["scan", "-M", "m.mtf", "missing.fa"], 1, "zelmor: missing.fa: No such file or directory\n"),
    (["scan", "-M", "missing.mtf", "s.fa"], 1, "zelmor: missing.mtf: No such file or directory\n"),
    (["scan", "-M", "m.mtf", "folder"], 1, "zelmor: folder: Is a directory\n"),
    (["scan", "-M", "folder", "s.fa"], 1, "zelmor: folder: Is a directory\n"),
    (["scan", "-M", "empty.mtf", "s.fa"], 2, "zelmor: empty.mtf: no motif to search"),
    (["scan", "s.fa"], 2, "zelmor: no motif to search"),
    (["scan", "-M", "m.mtf", "-m", "3", "s.fa"], 2, "zelmor: --mismatches: "),
    (["scan", "-M", "m.mtf", "-m", "x", "s.fa"], 2, "zelmor: --mismatches: "),
    (["scan", "-M", "m.mtf", "-s", "minus", "s.fa"], 2, "zelmor: --strand: "),
    (["scan", "-M", "m.mtf", "-f", "xml", "s.fa"], 2, "zelmor: --format: "),
    (["scan", "-M", "m.mtf", "-j", "0", "s.fa"], 2, "zelmor: --threads: "),
    (["scan", "-M", "m.mtf", "--input-format", "sam", "s.fa"], 2, "zelmor: --input-format: "),
    (["scan", "-p", "AP1", "s.fa"], 2, "zelmor: --pattern AP1: expected NAME=PATTERN\n"),
    (["scan", "-p", "A=TG1A", "s.fa"], 2, "zelmor: --pattern A=TG1A: the pattern must be"),
    (["scan", "-M", "m.mtf", "-s", "both", "-f", "deg", "s.fa"], 2, "zelmor: -f deg shows one strand"),
    (["scan", "-M", "m.mtf", "--frobnicate", "s.fa"], 2, "zelmor: "),
    (["frobnicate"], 2, "zelmor: "),
    (["scan", "-M", "m.mtf", "cut.fa.gz"], 1, "zelmor: cut.fa.gz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "bad.fa.gz"], 1, "zelmor: bad.fa.gz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "crc.fa.gz"], 1, "zelmor: crc.fa.gz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "tail.fa.gz"], 1, "zelmor: tail.fa.gz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "1", "cut.fa.gz"], 1, "zelmor: cut.fa.gz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "1", "crc.fa.gz"], 1, "zelmor: crc.fa.gz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "1", "crc.bgz"], 1, "zelmor: crc.bgz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "4", "crc.bgz"], 1, "zelmor: crc.bgz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "1", "gap.bgz"], 1, "zelmor: gap.bgz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "4", "gap.bgz"], 1, "zelmor: gap.bgz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "4", "cut.bgz"], 1, "zelmor: cut.bgz: truncated bgzip data (no end-of-file block)\n"),
    (["scan", "-M", "m.mtf", "-j", "1", "ends.bgz"], 1, "zelmor: ends.bgz: truncated bgzip data (no end-of-file block)\n"),
    (["scan", "-M", "m.mtf", "-j", "1", "size.bgz"], 1, "zelmor: size.bgz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "-j", "4", "size.bgz"], 1, "zelmor: size.bgz: corrupt or truncated compressed data\n"),
    (["scan", "-M", "m.mtf", "binary.fa"], 1, "zelmor: binary.fa: binary data, not a sequence file"),
    (["scan", "-M", "m.mtf", "s.fa", "-o", "/dev/full"], 1, "zelmor: /dev/full: No space left on device\n"),
    (["scan", "-M", "m.mtf", "s.fa", "-o", "s.fa"], 1, "zelmor: s.fa: is one of the input files"),
    (["scan", "-M", "m.mtf", "s.fa", "-o", "link.fa"], 1, "zelmor: link.fa: is one of the input files"),
    (["scan", "-M", "m.mtf", "s.fa", "-o", "m.mtf"], 1, "zelmor: m.mtf: is one of the input files"),
    (["check", "missing.mtf"], 1, "zelmor: missing.mtf: No such file or directory\n"),
    (["check"], 2, "zelmor: "),
]


@case
def error_table(run):
    error_files(run)
    kept = {name: open(run.path(name), "rb").read() for name in ("s.fa", "m.mtf")}
    for args, status, message in ERRORS:
        result = run.zel(*args, check=False)
        err = result.stderr.decode()
        expect(result.returncode == status and err.startswith(message) and err.count("\n") <= 2,
               f"zelmor {' '.join(args)}: status {result.returncode}, {err!r}; wanted {status}, {message!r}")
    for name, data in kept.items():
        expect(open(run.path(name), "rb").read() == data, f"{name} was changed")
    # On a pipe, where the file's end cannot be looked at first, a bgzip
    # stream cut inside a block or at a block's end, or with a block's size
    # field wrong, is the same error on one thread and several.
    corrupt = b"zelmor: standard input: corrupt or truncated compressed data\n"
    no_end = b"zelmor: standard input: truncated bgzip data (no end-of-file block)\n"
    for name, threads, message in [(name, threads, message) for threads in ["1", "4"]
                                   for name, message in [("cut.bgz", corrupt), ("cut1.bgz", corrupt),
                                                         ("head.bgz", corrupt), ("size.bgz", corrupt),
                                                         ("ends.bgz", no_end)]]:
        result = run.zel("scan", "-M", "m.mtf", "-j", threads, stdin=open(run.path(name), "rb").read(),
                         check=False)
        expect(result.returncode == 1 and result.stderr == message,
               f"{name} piped, -j {threads}: status {result.returncode}, {result.stderr!r}")
    # On two cores the scan's second thread stands by for the reading's
    # cores: a failure of the reading, or of the last write, while it waits
    # is still the same error.
    two_cores = set(sorted(os.sched_getaffinity(0))[:2])
    if len(two_cores) == 2:
        for args, status, message in [(args, status, message) for args, status, message in ERRORS
                                      if args[-1] in ("cut.fa.gz", "crc.fa.gz", "/dev/full") and "-j" not in args]:
            for threads in ["2", "8"]:
                result = run.zel(*args, "-j", threads, check=False, cpus=two_cores)
                err = result.stderr.decode()
                expect(result.returncode == status and err == message,
                       f"zelmor {' '.join(args)} -j {threads} on two cores: status {result.returncode}, {err!r}")
    # Standard output appended to an input is refused before anything is written.
    with open(run.path("s.fa"), "ab") as appended:
        result = subprocess.run([run.zelmor, "scan", "-M", "m.mtf", "s.fa"], cwd=run.folder, stdout=appended,
                                stderr=subprocess.PIPE, timeout=60)
    expect(result.returncode == 1 and result.stderr.startswith(b"zelmor: standard output: is one of the input"),
           f">> s.fa: status {result.returncode}, {result.stderr!r}")
    expect(open(run.path("s.fa"), "rb").read() == kept["s.fa"], "s.fa was changed through standard output")
    # What was found before a failure is still written.
    result = run.zel("scan", "-M", "m.mtf", "s.fa", "missing.fa", check=False)
    expect(result.returncode == 1 and tsv_rows(result.stdout) == [["s", "5", "11", "+", "AP1", "TGACTCA",
                                                                  "TGACTCA", "0"]],
           f"sites before the failure: {result.stdout!r}")


@case
def unreadable_input(run):
    """Permission denied, also where the tests run as root: the run then drops
    to the user nobody."""
    error_files(run)
    os.chmod(run.path("s.fa"), 0)
    os.chmod(run.folder, 0o755)
    prefix = []
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            raise Skip("root reads any file, and setpriv is missing")
        prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    os.chmod(run.path("m.mtf"), 0o644)
    # A copy in the test's own folder, which nobody can reach wherever the build lies.
    zelmor = shutil.copy(run.zelmor, run.path("zelmor"))
    os.chmod(zelmor, 0o755)
    result = subprocess.run(prefix + [zelmor, "scan", "-M", "m.mtf", "s.fa"], cwd=run.folder,
                            capture_output=True, timeout=60)
    if prefix and result.returncode not in (0, 1):
        raise Skip(f"cannot run as nobody: {result.stderr.decode(errors='replace')}")
    expect(result.returncode == 1 and result.stderr == b"zelmor: s.fa: Permission denied\n",
           f"status {result.returncode}, {result.stderr!r}")


@case
def broken_pipe(run):
    rng = random.Random(1)
    run.write("big.fa", "".join(f">r{i}\n{random_letters(rng, 1000)}\n" for i in range(300)))
    process = subprocess.Popen([run.zelmor, "scan", "-p", "a=ACG", "-m", "2", "big.fa"], cwd=run.folder,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdout.read(100)
    process.stdout.close()
    err = process.stderr.read()
    status = process.wait(timeout=120)
    expect(status == 1 and err == b"zelmor: standard output: Broken pipe\n", f"status {status}, {err!r}")


@case
def no_site_is_success(run):
    result = run.zel("scan", "-p", "x=GGGGGGGGGGGGGGGGGGGG", "-m", "0", os.path.join(FIXTURES, "two.fa"))
    expect(result.stdout.count(b"\n") == 1 and result.stderr == b"", "header alone, nothing on standard error")


# ---- help, version, check, progress -------------------------------------------

@case
def help_and_version(run):
    version = run.zel("--version").stdout.decode()
    expect(version.startswith("zelmor ") and version.strip() != "zelmor", f"--version: {version!r}")
    text = run.zel("scan", "--help").stdout.decode()
    for option in ("--motifs", "--pattern", "--mismatches", "--strand", "--iupac", "--overhang", "--format",
                   "--output", "--display-only", "--input-format", "--threads", "--quiet"):
        expect(option in text, f"scan --help lacks {option}")
    for default in ("=2", "=plus", "=tsv", "=auto"):
        expect(default in text, f"scan --help lacks the default {default}")
    expect("check" in run.zel("--help").stdout.decode(), "--help lists check")
    expect("FILE" in run.zel("check", "--help").stdout.decode(), "check --help")


@case
def check_statuses(run):
    run.write("clean.mtf", "AP1: TGACTCA\nSP1: GGGCGG\n")
    run.write("clean.seq", "ACGTACGTACGTACGTACGTACGT\nACGT\n")
    run.write("odd.mtf", "box-A: TATA\nAP1: TGACTCA")
    run.write("odd.seq", "ACG T\nACGTACGT\n")
    run.write("fasta.seq", ">x\nACGTACGT\n")
    result = run.zel("check", "clean.mtf", "clean.seq", check=False)
    expect(result.returncode == 0 and result.stdout == b"", f"clean files: {result.stdout!r}")
    result = run.zel("check", "clean.mtf", "odd.mtf", "odd.seq", "fasta.seq", check=False)
    lines = result.stdout.decode().splitlines()
    expect(result.returncode == 1 and [line.split(":")[0:2] for line in lines] ==
           [["odd.mtf", "1"], ["odd.mtf", "2"], ["odd.seq", "1"], ["odd.seq", "1"], ["fasta.seq", "1"]], f"findings: {lines}")


def run_on_terminal(args, cwd):
    """Runs zelmor with standard error on a pseudo-terminal; returns what it wrote there."""
    master, slave = pty.openpty()
    process = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
    process.wait(timeout=60)
    os.close(master)
    return process.returncode, seen


@case
def progress_only_on_terminal(run):
    rng = random.Random(2)
    run.write("g.fa", "".join(f">r{i}\n{random_letters(rng, 20000)}\n" for i in range(20)))
    args = [run.zelmor, "scan", "-p", "a=ACGTAC", "g.fa"]
    status, seen = run_on_terminal(args, run.folder)
    expect(status == 0 and b"%" in seen and b" sites" in seen and seen.endswith(b"\r\x1b[K"),
           f"on a terminal: {seen[-200:]!r}")
    status, seen = run_on_terminal(args + ["-q"], run.folder)
    expect(status == 0 and seen == b"", f"with -q: {seen!r}")
    expect(run.zel(*args[1:]).stderr == b"", "off a terminal")


def main(argv):
    if argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    zelmor, plain, name = argv[1:4]
    folder = tempfile.mkdtemp(prefix="zelmor-cli-")
    try:
        CASES[name](Run(os.path.abspath(zelmor), os.path.abspath(plain), folder))
    except Skip as skip:
        print(f"skipped: {skip}")
        return SKIP
    except Failure as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
