#!/usr/bin/env python3
"""Hostile input files run through the real programs, off a terminal.

Each case of the table below gives the files put into a fresh folder, the
answers fed to standard input and what the run must leave: every run must
end within its time-out with exit code 0 and nothing on standard error (no
crash, no sanitizer report), and its output file or screen list must be what
the file formats and the report layout give for that input. Large fixtures
are made here at run time instead of being kept in the repository.

  run_hostile.py --list            the cases, one "edition case" per line
  run_hostile.py PROGRAM CASE      runs one case against a built program
  run_hostile.py --valgrind-list   the whole runs that are also checked under valgrind
  run_hostile.py --valgrind PROGRAM CASE
                                   the same under valgrind, whose every error or
                                   leak fails the case (skipped where valgrind is
                                   missing)

The program's edition is taken from its name (zelmor-ansi, zelmor-plain,
zelmor-step). A case that needs a mount the machine refuses is skipped with
exit code 77.
"""

import errno
import fcntl
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "transcripts"))
import run_transcript as transcript  # noqa: E402  (the shared case notation and diff)

SKIP = 77
TIME_OUT = 120  # generous: a run that needs it has hung
KEY_EDITIONS = ("ansi", "plain")
ALL_EDITIONS = ("ansi", "plain", "step")


class Skip(Exception):
    pass


class Late:
    """In a case's files: a named pipe whose writer comes only a while after
    the program has started, sends data and goes away."""

    DELAY = 1.0  # seconds: far longer than a run takes to reach its opens

    def __init__(self, data):
        self.data = data

    def start(self, path):
        os.mkfifo(path)

        def write():
            time.sleep(self.DELAY)
            with open(path, "wb") as pipe:
                pipe.write(self.data)
        threading.Thread(target=write, daemon=True).start()


class Symlink:
    """In a case's files: a symbolic link to target (a name in the folder or
    an absolute path)."""

    def __init__(self, target):
        self.target = target

    def start(self, path):
        os.symlink(self.target, path)


class Hardlink:
    """In a case's files: a second name of another file of the case."""

    def __init__(self, target):
        self.target = target

    def start(self, path):
        os.link(os.path.join(os.path.dirname(path), self.target), path)


class Locked:
    """In a case's files: a file that another run holds under an exclusive
    lock for as long as the program runs."""

    def __init__(self, data):
        self.data = data
        self.fd = None

    def start(self, path):
        with open(path, "wb") as f:
            f.write(self.data)
        self.fd = os.open(path, os.O_RDONLY)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def stop(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


class Drained:
    """In a case's files: a named pipe whose reader takes the first bytes
    written to it and goes away; got holds them."""

    def __init__(self, count):
        self.count, self.got = count, b""

    def start(self, path):
        os.mkfifo(path)
        # Open before the program runs, so that its open for writing finds a
        # reader; a write end of its own keeps the reader from seeing the end
        # before the program has opened the pipe.
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        own_writer = os.open(path, os.O_WRONLY)
        os.set_blocking(fd, True)

        def read():
            while len(self.got) < self.count:
                chunk = os.read(fd, self.count - len(self.got))
                if not chunk:
                    break
                self.got += chunk
            os.close(fd)
            os.close(own_writer)
        threading.Thread(target=read, daemon=True).start()


class Made:
    """In a case's files: a large file whose bytes make() gives, made only
    when the case runs."""

    def __init__(self, make):
        self.make, self.bytes = make, None

    def start(self, path):
        self.bytes = self.make()
        with open(path, "wb") as f:
            f.write(self.bytes)


class Piped:
    """In a case's files: a named pipe through which a writer sends data once."""

    def __init__(self, data):
        self.data = data

    def start(self, path):
        os.mkfifo(path)

        def write():
            # Opening for writing waits for the program to open the pipe for
            # reading; a pipe never opened leaves this thread waiting, harmlessly.
            with open(path, "wb") as pipe:
                pipe.write(self.data)
        threading.Thread(target=write, daemon=True).start()


def fixture(name):
    """The bytes of a fixture of the transcript cases."""
    path = os.path.join(HERE, "..", "transcripts", "fixtures", name)
    return transcript.section_bytes(list(enumerate(transcript.read_lines(path), 1)), path)


WORKED_MOTIFS = b"BOXA: TAGC\nSP: GATCGA\nTTA: GCTTAC\n"
WORKED_LETTERS = b"GATTACAGGCTAGCTTACGATCGATGCAAT"
WORKED_SEQUENCE = WORKED_LETTERS + b"\n"
RULER_30 = b"1--------+---------+---------+"
PUNCTUATION = set(range(33, 48)) | set(range(58, 65)) | set(range(91, 97)) | set(range(123, 127))
CTRL_Z = 26


def is_letter(b):
    return 65 <= b <= 90 or 97 <= b <= 122


def garbage(seed, size, allowed):
    rng = random.Random(seed)
    alphabet = bytes(sorted(allowed))
    return bytes(rng.choice(alphabet) for _ in range(size))


# ---------------------------------------------------------------- dialogue

class Dialogue:
    """The answers of one run: mismatch limit, output mode (0 display, 1
    screen list, 2 position list and display) and the three names typed.
    Off a terminal zelmor-ansi and zelmor-plain take each answer as one byte
    (Enter is 13); zelmor-step reads its answers as lines. `after` is what
    standard input holds after the names (answers of the file opening)."""

    def __init__(self, limit=2, mode=0, motif=b"", sequence=b"abc", output=b"", after=b""):
        self.limit, self.mode = limit, mode
        self.motif, self.sequence, self.output, self.after = motif, sequence, output, after

    def stdin(self, edition):
        yes, no = (b"\r", b"n") if edition in KEY_EDITIONS else (b"\n", b"n\n")
        answers = yes if self.limit == 2 else no
        answers += no if self.mode == 1 else yes
        if self.mode != 1:
            answers += yes if self.mode == 0 else no
        names = self.motif + b"\n" + self.sequence + b"\n"
        if self.mode != 1:
            names += self.output + b"\n"
        return answers + names + self.after


SEQUENCE_PROMPT = b"What is the name of the file containing the nucleotide sequence to be examined?\n\r"
OUTPUT_PROMPT = b"What is the name for the output file ["


def after_dialogue(stdout):
    """What the run wrote after the last name prompt of the dialogue (its
    line included the name shown between the brackets)."""
    at = stdout.rfind(OUTPUT_PROMPT)
    if at >= 0:
        end = stdout.find(b"]\n\r", at)
        return stdout[end + 3:] if end >= 0 else None
    at = stdout.rfind(SEQUENCE_PROMPT)
    return stdout[at + len(SEQUENCE_PROMPT):] if at >= 0 else None


# ------------------------------------------------------------------ checks

class Run:
    def __init__(self, edition, folder, returncode, stdout, stderr, program=None, stdin=b"", files=None):
        self.edition, self.folder = edition, folder
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr
        self.program, self.stdin, self.files = program, stdin, files or {}

    def file(self, name):
        path = os.path.join(self.folder, name)
        return open(path, "rb").read() if os.path.isfile(path) else None


def same(what, expected, actual):
    if actual == expected:
        return []
    if actual is None:
        return [f"{what} was not written"]
    transcript.show_diff(what, expected[:20000], actual[:20000])
    return [f"{what} differs ({len(actual)} bytes, expected {len(expected)})"]


def file_is(name, expected):
    return lambda run: same(name, expected, run.file(name))


def screen_after_dialogue(expected):
    return lambda run: same("the screen after the dialogue", expected, after_dialogue(run.stdout))


def screen_ends_with(expected):
    """The run's last words (zelmor-step's echo and trace come before them)."""
    def check(run):
        shown = after_dialogue(run.stdout) or b""
        return [] if shown.endswith(expected) else [f"the screen does not end with {expected!r}: {shown[-300:]!r}"]
    return check


def nothing_after_dialogue(run):
    return same("the screen after the dialogue", b"", after_dialogue(run.stdout))


def files_are(names):
    def check(run):
        present = sorted(os.listdir(run.folder))
        return [] if present == sorted(names) else [f"the folder holds {present}, expected {sorted(names)}"]
    return check


def screen_list(sites):
    """The screen site list of (position, name) sites: a line end after the
    entries with index 5, 10, 15 and so on, nothing after the last one."""
    out = bytearray()
    for i, (position, name) in enumerate(sites):
        out += b"%d, %s   " % (position, name)
        if i > 0 and i % 5 == 0:
            out += b"\n\r"
    return bytes(out)


def position_list(positions):
    """The position list: a line end after the entries with index 12, 24 and
    so on, and one after the list."""
    out = bytearray()
    for i, position in enumerate(positions):
        out += b"%d, " % position
        if i > 0 and i % 12 == 0:
            out += b"\n\r"
    return bytes(out + b"\n\r")


def full_ruler(block):
    """The ruler line of a whole block b from 0 to 49: the start number from
    column 1 with dashes up to column 9, plus signs in columns 10 to 40, the
    end number ending in column 50."""
    start, end = b"%d" % (50 * block + 1), b"%d" % (50 * block + 50)
    return start.ljust(9, b"-") + b"+---------+---------+---------+" + end.rjust(10, b"-")


def split_blocks(display):
    """The blocks of a display of more than 50 positions, each as its lines
    (marker lines, ruler line, sequence line)."""
    return [block.split(b"\n\r") for block in display.split(b"\n\r\n\n")]


def report_on_one_cpu(run, name):
    """The output file `name` of the same run again, in a fresh folder on
    the ordinary file system, held to one CPU (so that nothing is shared out
    over threads); None if that run failed."""
    folder = tempfile.mkdtemp(prefix="zelmor-hostile-one-cpu-")
    try:
        for file_name, data in run.files.items():
            with open(os.path.join(folder, file_name), "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(folder, os.path.dirname(name)), exist_ok=True)
        code, _, _ = execute([run.program], "scripted", run.stdin, folder, cpus={min(os.sched_getaffinity(0))})
        path = os.path.join(folder, name)
        return open(path, "rb").read() if code == 0 and os.path.isfile(path) else None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def write_failure(error):
    """What the console tells after a failed write of the output file."""
    return (b"\n\rThere has been a problem in writing the output file.\n\r"
            b"The reason given is: %s.\n\r" % os.strerror(error).encode())


def list_failure(error):
    """What is told after a failed write of the screen list."""
    return (b"\n\rThere has been a problem in writing the list of sites.\n\r"
            b"The reason given is: %s.\n\r" % os.strerror(error).encode())


MEMORY_FAILURE = b"\n\rThere is not enough memory to complete the run.\n\r"


def refused_output(run):
    """The output file was refused at its open: zelmor-ansi and zelmor-plain
    report error number 13, pause and say "There is a problem"; zelmor-step
    ends without a word."""
    if run.edition == "step":
        return nothing_after_dialogue(run)
    told = b"The error number is 13.\n\r\n\rSTRIKE ANY KEY TO CONTINUE\n\rThere is a problem"
    shown = after_dialogue(run.stdout) or b""
    return [] if shown.endswith(told) else [f"the run did not refuse the output file: {shown[-300:]!r}"]


def inputs_untouched(files):
    return [file_is(name, data) for name, data in files.items()]


# ------------------------------------------------------------------- cases

CASES = {}


def case(name, editions, files, dialogue, checks, how="scripted", mount=None, status=0, stderr=b"",
         memory_kb=None, ext4_kb=None):
    """how: "scripted" (standard output read to its end), "stdout-closed" or
    "stdin-closed" (the program starts with descriptor 1 or 0 closed, as with
    >&- or <&-), "stdout-full" (standard output is /dev/full, where every
    write fails) or "broken-pipe" (its reader takes 100 bytes and goes away,
    as head -c 100 does, before the program has read its first answer).
    mount: a folder name that gets a 64 KiB tmpfs of its own, or with
    ext4_kb an ext4 file system of that size (where the output file's blocks
    are asked for ahead of its writes).
    status and stderr: the exit code and the bytes on standard error the run
    must end with; None leaves them to the checks.
    memory_kb: the program's address space is limited to that (ulimit -v)."""
    CASES[name] = dict(editions=editions, files=files, dialogue=dialogue, checks=checks, how=how,
                       mount=mount, status=status, stderr=stderr, memory_kb=memory_kb, ext4_kb=ext4_kb)


def hostile_table():
    worked_display = fixture("worked-example-display.txt")

    # Binary garbage as the motif file: a program header whose zero byte
    # ends its line's text, names of bytes above 127, a run of such bytes
    # longer than a line piece, stray carriage returns, control characters,
    # and a record with an empty pattern that hides the last one.
    binary_motifs = (b"\x7fELF\x02\x01\x01\x00\x00\x00\x00:junk\n"
                     b"\xc3\xa9t\xe9\x80: GATTACA\n"
                     + b"\x80" * 45 + b"\n"
                     b"TA\rB\t: CTT\rAGC\r\n"
                     b"\x01\x02\x1b[31m: AAAA\n"
                     b"HIDDEN: GATTACA\n")
    sequence_21 = b"GATTACAGGCTTAGCTTACGA"
    binary_display = b"\xc3\xa9t\xe9\x80    TAB\t\n\r1--------+---------+-\n\r" + sequence_21
    echoes = (b"\x7fELF\x02\x01\x01\n\r",
              b"\xc3\xa9t\xe9\x80: GATTACA\n\n\r",
              b"\x80" * 39 + b"\n\r", b"\x80" * 6 + b"\n\n\r",
              b"TAB\t: CTTAGC\n\n\r",
              b"\x01\x02\x1b[31m: AAAA\n\n\r")
    pause = b"\n\rSTRIKE <ENTER> TO CONTINUE\n\r"
    # One reading pass (21 letters fill the window), then 20 draining passes
    # that only echo. The zero byte cuts the first echo short, before the
    # line feed; the passed-over pieces are echoed within the record's read.
    reading_pass = (echoes[0] + echoes[1] + b"\xc3\xa9t\xe9\x80, 0, GATTACA\n\r" + pause
                    + echoes[2] + echoes[3] + echoes[4] + b"TAB\t, 0, CTTAGC\n\r" + pause
                    + echoes[5] + b"\x01\x02\x1b, 0, \n\r" + pause)
    step_screen = reading_pass + b"".join(echoes) * 20
    binary = dict(files={"sequence.mtf": binary_motifs, "abc.seq": sequence_21 + b"\n"},
                  dialogue=Dialogue(limit=1))
    case("binary-motif-file", ("plain",), checks=[file_is("abc.deg", binary_display),
                                                  nothing_after_dialogue], **binary)
    case("binary-motif-file-echoed", ("step",), checks=[file_is("abc.deg", binary_display),
                                                        screen_after_dialogue(step_screen)], **binary)

    # 100 kB of binary bytes without a separator (and without a Ctrl-Z): every
    # piece is passed over and the one record after them is still found.
    no_separator = set(range(256)) - PUNCTUATION - {CTRL_Z}
    case("binary-garbage-before-a-record", KEY_EDITIONS,
         files={"sequence.mtf": garbage(7, 100_000, no_separator) + b"\nGOOD: GATTACA\n",
                "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1, mode=1),
         checks=[screen_after_dialogue(b"1, GOOD   ")])

    # Binary garbage as the sequence file: its first 21 bytes (a zero byte,
    # bytes above 127, an escape sequence) are positions as they stand, and
    # after them only the letters count. A pattern N matches every position
    # inside the sequence; at position 1 both overhangs pass as well.
    first_21 = b"\x00\xff\x80\x01\x02GATT\xfe\x7f\x1b[0m\t \x0b\x0c~A"
    assert len(first_21) == 21
    rest = garbage(11, 100_000, set(range(256)) - {CTRL_Z})
    length = 21 + sum(1 for b in rest if is_letter(b))
    sites = [(1, b"n")] * 3 + [(p, b"n") for p in range(2, length + 1)]
    case("binary-sequence-file", KEY_EDITIONS,
         files={"sequence.mtf": b"n: N\n", "abc.seq": first_21 + rest},
         dialogue=Dialogue(limit=2, mode=1),
         checks=[screen_after_dialogue(screen_list(sites))])

    # Empty files, and sequence files that give the window no character: no
    # pass at all (so zelmor-step echoes nothing), no site, an empty report.
    for name, sequence in (("empty-sequence-file", b""), ("sequence-of-a-line-end", b"\r\n"),
                           ("sequence-starting-with-ctrl-z", b"\x1a" + WORKED_SEQUENCE)):
        case(name, ALL_EDITIONS, files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": sequence},
             dialogue=Dialogue(), checks=[file_is("abc.deg", b""), nothing_after_dialogue])
    # Named pipes whose writer comes only a second after the program has
    # started: the open waits for it, and the pipe gives what its writer
    # sends. One that sends the worked example's sequence gives its display;
    # empty ones read as empty files. An empty motif file still gives every
    # position its pass, which in zelmor-step echoes an empty line, and traces
    # and pauses in the ten passes of the reading phase.
    def empty_passes(run):
        if run.edition != "step":
            return nothing_after_dialogue(run)
        reading = b"\n\r, 0, \n\r\n\rSTRIKE <ENTER> TO CONTINUE\n\r"
        return same("the screen after the dialogue", reading * 10 + b"\n\r" * 20, after_dialogue(run.stdout))

    case("sequence-file-is-a-pipe-written-late", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": Late(WORKED_SEQUENCE)},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", worked_display)])
    case("motif-file-is-a-pipe-written-late", ALL_EDITIONS,
         files={"sequence.mtf": Late(WORKED_MOTIFS), "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", worked_display)])
    case("sequence-file-is-an-empty-pipe", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": Late(b"")},
         dialogue=Dialogue(), checks=[file_is("abc.deg", b""), nothing_after_dialogue])
    case("motif-file-is-an-empty-pipe", ALL_EDITIONS,
         files={"sequence.mtf": Late(b""), "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(), checks=[file_is("abc.deg", b""), empty_passes])
    # Named pipes with a writer: a pipe cannot seek, yet the motif file is
    # read again at every position (zelmor-step) and the sequence file again
    # for the report. Both give what the same files on disk give.
    case("input-files-are-pipes", ALL_EDITIONS,
         files={"sequence.mtf": Piped(WORKED_MOTIFS), "abc.seq": Piped(WORKED_SEQUENCE)},
         dialogue=Dialogue(limit=1, mode=2), checks=[file_is("abc.deg", b"1, 11, 13, 19, \n\r" + worked_display)])
    VALGRIND_CASES.append("input-files-are-pipes")
    case("empty-motif-file", KEY_EDITIONS, files={"sequence.mtf": b"", "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(mode=2), checks=[file_is("abc.deg", b""), nothing_after_dialogue])

    # A sequence of one line of 100,000 letters with no line end: C with
    # GATTACA at five places, among them the first position, a block end, and
    # positions beyond 16 bits. 2001 blocks; the last covers position 100001
    # alone, its ruler line only its start number and its sequence line empty.
    letters = bytearray(b"C" * 100_000)
    at = (1, 50, 2501, 32767, 99994)
    for p in at:
        letters[p - 1:p + 6] = b"GATTACA"
    letters = bytes(letters)

    def long_line_report(run):
        report = run.file("abc.deg")
        if report is None:
            return ["abc.deg was not written"]
        listed = position_list(at)
        failed = same("the position list", listed, report[:len(listed)])
        blocks = split_blocks(report[len(listed):])
        if len(blocks) != 2001:
            return failed + [f"{len(blocks)} blocks, expected 2001"]
        markers = {0: b"site" + b" " * 45 + b"site", 50: b"site", 655: b" " * 16 + b"site",
                   1999: b" " * 43 + b"site"}
        rulers = {b: full_ruler(b) for b in (0, 1, 2, 19, 20)}
        rulers[50] = b"2501-----+---------+---------+---------+------"
        rulers[200] = b"10001-----+---------+---------+---------+------"
        rulers[2000] = b"100001"
        for b, lines in enumerate(blocks):
            wanted_markers = [markers[b]] if b in markers else []
            if lines[:-2] != wanted_markers:
                failed.append(f"block {b}: marker lines {lines[:-2]!r}, expected {wanted_markers!r}")
            if b in rulers and lines[-2] != rulers[b]:
                failed.append(f"block {b}: ruler line {lines[-2]!r}, expected {rulers[b]!r}")
            if lines[-1] != letters[50 * b:50 * b + 50]:
                failed.append(f"block {b}: sequence line {lines[-1][:60]!r}")
            if len(failed) > 10:
                break
        return failed

    case("sequence-line-of-100000-letters", ALL_EDITIONS,
         files={"sequence.mtf": b"site: GATTACA\n", "abc.seq": letters},
         dialogue=Dialogue(limit=1, mode=2), checks=[long_line_report])

    # A motif file of one line of 100,000 characters is read in pieces of 39,
    # each parsed as a record: 2564 records AB, then a last piece "AB: " whose
    # empty pattern ends the pass. All 2564 sites stand at position 1: lines
    # 0 to 4 of the markers hold one name each, line 5 the other 2559.
    unit = b"AB: GATTACA" + b" " * 28
    case("motif-line-of-100000-characters", KEY_EDITIONS,
         files={"sequence.mtf": unit * 2564 + b"AB: \n", "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1),
         checks=[file_is("abc.deg", b"AB" * 2559 + b"\n\r" + b"AB\n\r" * 5 + RULER_30 + b"\n\r"
                         + WORKED_LETTERS)])

    # Motif lines without ends: a last line without a line feed is never
    # read; carriage returns alone are no line ends (they are dropped, and
    # the three records run together into one line).
    boxa_sp = b"          BOXA    SP\n\r" + RULER_30 + b"\n\r" + WORKED_LETTERS
    for name, motifs, limit, report in (
            ("motif-record-without-line-end", b"TTA: GCTTAC", 1, b""),
            ("motif-lines-ended-by-carriage-returns", b"BOXA: TAGC\rSP: GATCGA\rTTA: GCTTAC\r", 2, b""),
            # One line: name BOXA, pattern TAGCSP, whose S and P are mismatches.
            ("motif-lines-joined-by-carriage-returns", b"BOXA: TAGC\rSP: GATCGA\rTTA: GCTTAC\r\n", 2,
             b"          BOXA\n\r" + RULER_30 + b"\n\r" + WORKED_LETTERS),
            ("last-motif-line-without-end", b"BOXA: TAGC\nSP: GATCGA\nTTA: GCTTAC", 1, boxa_sp)):
        case(name, ("plain", "step"), files={"sequence.mtf": motifs, "abc.seq": WORKED_SEQUENCE},
             dialogue=Dialogue(limit=limit), checks=[file_is("abc.deg", report)])

    # A sequence of only N, 1000 of them in lines of 60: a sequence N matches
    # only a pattern N. NNN passes at positions 1 to 999 (at 999 its last
    # place lies past the end) and once more at position 1 with an overhang;
    # AP1 never. Every site but the overhang stands alone at its position, so
    # each block's line 0 holds its names run together.
    only_n = b"".join(b"N" * 60 + b"\n" for _ in range(16)) + b"N" * 40 + b"\n"

    def only_n_report(run):
        report = run.file("abc.deg")
        if report is None:
            return ["abc.deg was not written"]
        listed = position_list([1] + list(range(1, 1000)))
        failed = same("the position list", listed, report[:len(listed)])
        blocks = split_blocks(report[len(listed):])
        if len(blocks) != 21:
            return failed + [f"{len(blocks)} blocks, expected 21"]
        rulers = {0: full_ruler(0), 1: full_ruler(1), 2: full_ruler(2), 19: full_ruler(19), 20: b"1001"}
        for b, lines in enumerate(blocks):
            markers = {0: [b"any3", b"any3" * 50], 19: [b"any3" * 49], 20: []}.get(b, [b"any3" * 50])
            if lines[:-2] != markers:
                failed.append(f"block {b}: marker lines {lines[:-2]!r}")
            if b in rulers and lines[-2] != rulers[b]:
                failed.append(f"block {b}: ruler line {lines[-2]!r}, expected {rulers[b]!r}")
            if lines[-1] != (b"N" * 50 if b < 20 else b""):
                failed.append(f"block {b}: sequence line {lines[-1]!r}")
        return failed

    case("sequence-of-only-n", ALL_EDITIONS,
         files={"sequence.mtf": b"AP1: TGACTCA\nany3: NNN\n", "abc.seq": only_n},
         dialogue=Dialogue(limit=1, mode=2), checks=[only_n_report])

    # 20,000 records: 19,997 that never match (the worked sequence has no two
    # C in a row) and the worked example's three spread among them give the
    # worked example's display. An empty pattern at record 15,000 hides TTA.
    def many(records):
        lines = [b"f%05d: CCCCCCCCCCCC\n" % i for i in range(20_000)]
        for index, line in records.items():
            lines[index] = line
        return b"".join(lines)

    worked = {0: b"BOXA: TAGC\n", 10_000: b"SP: GATCGA\n", 19_999: b"TTA: GCTTAC\n"}
    case("motif-file-of-20000-records", ("plain",),
         files={"sequence.mtf": many(worked), "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", worked_display)])
    case("record-after-an-empty-pattern", ("plain",),
         files={"sequence.mtf": many({**worked, 15_000: b"stop: 123\n"}), "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", boxa_sp)])

    # Motif names: one of 20 characters is cut to its first 14. One of 50
    # does not fit a line piece: its first 39 characters hold no separator
    # and are passed over, and the record is named by the 11 left.
    name_50 = b"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN"
    case("motif-names-of-20-and-50-characters", ("plain", "step"),
         files={"sequence.mtf": b"ABCDEFGHIJKLMNOPQRST: TAGC\n" + name_50 + b": GATCGA\nTTA: GCTTAC\n",
                "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1),
         checks=[file_is("abc.deg", b"TTA       ABCDEFGHIJKLMNTTADEFGHIJKLMN\n\r" + RULER_30 + b"\n\r"
                         + WORKED_LETTERS)])

    # A pattern of 60 letters is cut to its first 20, which match at position
    # 6; the second piece of its line (26 letters) is passed over and the next
    # line is read as usual.
    case("pattern-of-60-letters", ("plain", "step"),
         files={"sequence.mtf": b"P60: CAGGCTAGCTTACGATCGAT" + b"ACGT" * 10 + b"\nSP: GATCGA\n",
                "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1),
         checks=[file_is("abc.deg", b"     P60          SP\n\r" + RULER_30 + b"\n\r" + WORKED_LETTERS)])

    # File names typed as lines of 50 and of 100,000 characters are cut to
    # 10 in the dialogue and to 24 at the retry prompt; the rest of each line
    # is discarded, so the next answer is read from the next line.
    long_motif = b"missing_mo" + b"x" * 40
    long_sequence = b"sequence_o" + b"y" * 99_990
    long_output = b"results_of" + b"z" * 40
    retry = b"hostile_motif_file_1.mtf" + b"w" * 99_976
    case("file-names-of-50-and-100000-characters", KEY_EDITIONS,
         files={"hostile_motif_file_1.mtf": WORKED_MOTIFS, "sequence_o.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1, motif=long_motif, sequence=long_sequence, output=long_output,
                           after=b" \r" + retry + b"\n"),
         checks=[file_is("results_of.deg", worked_display),
                 files_are(["hostile_motif_file_1.mtf", "sequence_o.seq", "results_of.deg"]),
                 lambda run: [] if OUTPUT_PROMPT + b"sequence_o]\n\r" in run.stdout
                 else ["the output-file prompt does not show the cut name sequence_o"]])

    # A FASTA file as the sequence file. Its header's first 21 characters are
    # positions as they stand, and its later letters are nucleotides: the
    # worked example's sites move 27 places on, while the sequence line shows
    # only letters, the header's among them. A header shorter than 21
    # characters loses its line end, and the sequence follows at once.
    fasta_long = b">chr1 test sequence, made up\n" + WORKED_SEQUENCE
    fasta_long_display = (b" " * 27 + b"TTA" + b" " * 7 + b"BOXATTA SP\n\r" + full_ruler(0) + b"\n\r"
                          + b"chrtestsequencemadeup" + WORKED_LETTERS[:29] + b"\n\r\n\n"
                          + b"51------\n\rT")
    fasta_short_display = (b"     TTA       BOXATTA SP\n\r1--------+---------+---------+-----\n\r"
                           b"seq" + WORKED_LETTERS)
    for name, sequence, display in (("fasta-file-with-a-long-header", fasta_long, fasta_long_display),
                                    ("fasta-file-with-a-short-header", b">seq1\n" + WORKED_SEQUENCE,
                                     fasta_short_display)):
        case(name, ("plain", "step"), files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": sequence},
             dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", display)])

    # A sequence file numbered as in a GenBank entry's ORIGIN section: the
    # first 21 characters are eight blanks, the number, a blank, ten letters
    # and a blank, all positions as they stand; after them only letters
    # count. The worked example's sites move 10 places on, and those behind
    # the blank at position 21 one more.
    case("numbered-sequence-file", ("plain", "step"),
         files={"sequence.mtf": WORKED_MOTIFS,
                "abc.seq": b"        1 gattacaggc tagcttacga tcgatgcaat\n"},
         dialogue=Dialogue(limit=1),
         checks=[file_is("abc.deg", b" " * 10 + b"TTA" + b" " * 8 + b"BOXATTA SP\n\r"
                         b"1--------+---------+---------+---------+-\n\r"
                         b"gattacaggctagcttacgatcgatgcaat")])

    # CR LF files, a carriage return inside a pattern, and a first sequence
    # line shorter than 21 letters: the worked example's display again.
    case("cr-lf-files", ("plain", "step"),
         files={"sequence.mtf": b"BOXA: TA\rGC\r\nSP: GATCGA\r\nTTA: GCTTAC\r\n",
                "abc.seq": b"GATTACAGGC\r\nTAGCTTACGA\r\nTCGATGCAAT\r\n"},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", worked_display)])

    # A Ctrl-Z ends either file where it stands: in the motif file it hides
    # TTA; in the sequence after 25 letters it ends the sequence there; inside
    # the first 21 characters it leaves a sequence of 10.
    for name, motifs, sequence, display in (
            ("ctrl-z-in-the-motif-file", WORKED_MOTIFS.replace(b"TTA", b"\x1aTTA"), WORKED_SEQUENCE,
             boxa_sp),
            # Inside a line: that read meets the end, so BOXA is no record.
            ("ctrl-z-inside-a-motif-line", b"SP: GATCGA\nBOXA: TA\x1aGC\nTTA: GCTTAC\n", WORKED_SEQUENCE,
             b" " * 18 + b"SP\n\r" + RULER_30 + b"\n\r" + WORKED_LETTERS),
            ("ctrl-z-in-the-sequence-file", WORKED_MOTIFS, WORKED_LETTERS[:25] + b"\x1a" + b"GCAAT\n",
             b"TTA       BOXATTA SP\n\r1--------+---------+-----\n\r" + WORKED_LETTERS[:25]),
            ("ctrl-z-in-the-first-21-characters", WORKED_MOTIFS,
             WORKED_LETTERS[:10] + b"\x1a" + WORKED_LETTERS[10:] + b"\n",
             b"TTA\n\r1--------+\n\r" + WORKED_LETTERS[:10])):
        case(name, ("plain", "step"), files={"sequence.mtf": motifs, "abc.seq": sequence},
             dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", display)])
    # zelmor-step: the sequence ended during the first fill, so every pass
    # belongs to the draining phase: the ten passes echo, none traces.
    case("ctrl-z-in-the-first-21-characters-echoed", ("step",),
         files={"sequence.mtf": WORKED_MOTIFS,
                "abc.seq": WORKED_LETTERS[:10] + b"\x1a" + WORKED_LETTERS[10:] + b"\n"},
         dialogue=Dialogue(limit=1),
         checks=[screen_after_dialogue(b"BOXA: TAGC\n\n\rSP: GATCGA\n\n\rTTA: GCTTAC\n\n\r\n\r" * 10)])


def fault_table():
    worked_display = fixture("worked-example-display.txt")
    banners = {edition: fixture(f"banner-{edition}.txt") for edition in ALL_EDITIONS}

    # A full disk while the output file is written: a tmpfs of 64 KiB and a
    # report of about 210 kB. What fits stays, in order and uncut; the failure
    # is told once on the console and the run ends with exit code 1. Six records N named with 14 characters match at every
    # position: in blocks 1 to 49 each of the six marker lines holds one
    # record's name 50 times (line 5 the last record's, line 0 the first's).
    names = [b"fullDiskSite%02d" % k for k in range(6)]
    letters = b"ACGT" * 625

    def kept_in_order(run):
        report = run.file("full/x.deg")
        if report is None:
            return ["full/x.deg was not written"]
        if not 0 < len(report) <= 64 * 1024:
            return [f"full/x.deg holds {len(report)} bytes"]
        blocks = report.split(b"\n\r\n\n")
        failed = []
        if not blocks[0].endswith(full_ruler(0) + b"\n\r" + letters[:50]):
            failed.append(f"block 0 ends {blocks[0][-120:]!r}")
        for b, text in enumerate(blocks[1:], 1):
            expected = b"".join(n * 50 + b"\n\r" for n in reversed(names)) + full_ruler(b) + b"\n\r" \
                + letters[50 * b:50 * b + 50]
            complete = b < len(blocks) - 1
            if (text != expected) if complete else not (expected + b"\n\r\n\n").startswith(text):
                failed.append(f"block {b} is not what the layout gives: {text[:80]!r}...")
                break
        return failed

    case("output-to-a-full-disk", ALL_EDITIONS,
         files={"sequence.mtf": b"".join(n + b": N\n" for n in names),
                "abc.seq": b"".join(letters[i:i + 50] + b"\n" for i in range(0, 2500, 50))},
         dialogue=Dialogue(limit=1, output=b"full/x"),
         checks=[kept_in_order, screen_ends_with(write_failure(errno.ENOSPC))], mount="full", status=1)

    # The same on a small ext4, where the output file's blocks are asked for
    # ahead of its writes, with a run long enough to be shared out over every
    # CPU the program may use: sparse sites, so that the display after the
    # position list waits as letters and is drawn on all the threads once the
    # list is written. On a full disk what fits stays, as the same run on one
    # CPU writes it, and the failure is told once; on a disk with room for
    # the report but not for the blocks asked for ahead of it, the report is
    # whole. Either way the blocks the asking got past the file's last byte
    # (ext4 keeps those it got before it ran out of room) are given back.
    motif_rng = random.Random(17)
    shared_motifs = b"".join(b"shared%d: %s\n" % (k, bytes(motif_rng.choices(b"ACGT", k=12)))
                             for k in range(8))
    disk_kb = 4096

    def long_sequence_file(length):
        sequence = bytes(random.Random(length).choices(b"ACGT", k=length))
        return b"".join(sequence[i:i + 60] + b"\n" for i in range(0, length, 60))

    def as_on_one_cpu(whole):
        def check(run):
            report = run.file("disk/x.deg")
            expected = report_on_one_cpu(run, "disk/x.deg")
            if report is None or expected is None:
                return ["disk/x.deg was not written" if report is None else "the run on one CPU failed"]
            failed = []
            # What the case is about: a report of several whole writes that
            # fits the disk with room to spare, or one larger than the disk.
            fits = (1 << 20) < len(expected) < disk_kb * 1024 // 2
            if not (fits if whole else len(expected) > disk_kb * 1024):
                failed.append(f"a report of {len(expected)} bytes does not suit the case")
            if whole:
                failed += same("disk/x.deg", expected, report)
            elif not 0 < len(report) < len(expected) or expected[:len(report)] != report:
                failed.append(f"disk/x.deg ({len(report)} bytes) is not the start of the report "
                              f"({len(expected)} bytes)")
            else:
                disk = os.statvfs(os.path.join(run.folder, "disk"))
                if disk.f_bavail * disk.f_frsize > 64 * 1024:
                    failed.append(f"{disk.f_bavail * disk.f_frsize} bytes of the disk were left unwritten")
            told = run.stdout.count(write_failure(errno.ENOSPC))
            if told != (0 if whole else 1):
                failed.append(f"the failure was told {told} times")
            st = os.stat(os.path.join(run.folder, "disk/x.deg"))
            # Its bytes' blocks, and a little for the file system's records of them.
            if st.st_blocks * 512 > st.st_size + 64 * 1024:
                failed.append(f"disk/x.deg holds {st.st_blocks * 512} bytes of blocks for {st.st_size} bytes")
            return failed
        return check

    for name, length, whole in (("output-to-a-full-disk-on-several-threads", 2_600_000, False),
                                ("output-to-a-nearly-full-disk-on-several-threads", 700_000, True)):
        told = [] if whole else [screen_ends_with(write_failure(errno.ENOSPC))]
        case(name, KEY_EDITIONS,
             files={"sequence.mtf": shared_motifs,
                    "abc.seq": Made(lambda length=length: long_sequence_file(length))},
             dialogue=Dialogue(limit=1, mode=2, output=b"disk/x"), checks=[as_on_one_cpu(whole), *told],
             mount="disk", ext4_kb=disk_kb, status=0 if whole else 1)

    # An output file on which every write fails (a link to /dev/full): the
    # failure is told once, with its reason, and the run ends with exit code 1.
    case("output-file-is-a-link-to-dev-full", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE, "abc.deg": Symlink("/dev/full")},
         dialogue=Dialogue(limit=1), checks=[screen_ends_with(write_failure(errno.ENOSPC))], status=1)
    # The screen list into a standard output where every write fails, or into
    # a closed one: the list is lost, which is told on standard error, the
    # console being the thing that failed; exit code 1.
    case("screen-list-to-a-full-disk", KEY_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1, mode=1), checks=[files_are(["sequence.mtf", "abc.seq"])],
         how="stdout-full", status=1, stderr=list_failure(errno.ENOSPC))

    # The output file is one of the input files, through a symbolic or a hard
    # link, or typed at the retry prompt after a failed open of the output
    # file: it is refused before anything is written to it, like a file the
    # program may not open (error number 13, "There is a problem"; zelmor-step
    # ends without a word), and the input stays as it was.
    sequence_files = {"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE}
    for name, output, editions in (("output-file-is-a-symbolic-link-to-the-sequence-file", Symlink("abc.seq"),
                                    ALL_EDITIONS),
                                   ("output-file-is-a-hard-link-to-the-sequence-file", Hardlink("abc.seq"),
                                    ALL_EDITIONS),
                                   ("output-file-is-a-symbolic-link-to-the-motif-file", Symlink("sequence.mtf"),
                                    ALL_EDITIONS)):
        case(name, editions, files={**sequence_files, "abc.deg": output}, dialogue=Dialogue(limit=1),
             checks=[refused_output, *inputs_untouched(sequence_files)])
    for name, typed in (("sequence-file-typed-at-the-output-retry-prompt", b"abc.seq"),
                        ("motif-file-typed-at-the-output-retry-prompt", b"sequence.mtf")):
        case(name, KEY_EDITIONS, files=sequence_files,
             dialogue=Dialogue(limit=1, output=b"nodir/x", after=b" \r" + typed + b"\n"),
             checks=[refused_output, *inputs_untouched(sequence_files), files_are(list(sequence_files))])

    # An output file that another run is writing (it holds the file's lock):
    # refused the same way, and the other run's file is left as it is.
    earlier = b"another run's report\n\r"
    case("output-file-held-by-another-run", ALL_EDITIONS,
         files={**sequence_files, "abc.deg": Locked(earlier)}, dialogue=Dialogue(limit=1),
         checks=[refused_output, file_is("abc.deg", earlier)])

    # Two runs at once given the same output file: the second, whose report
    # would be far longer, is refused while the first writes; the file holds
    # the first run's report alone, not the two interleaved.
    long_sequence = WORKED_LETTERS * 40 + b"\n"
    case("two-runs-writing-one-output-file", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "b.seq": long_sequence},
         dialogue=Dialogue(limit=1, sequence=b"b", output=b"abc"),
         checks=[refused_output, file_is("abc.deg", worked_display)], how="two-runs")

    # Memory running out, at a table of address-space limits (ulimit -v), on
    # a run whose sites need far more than the smallest: each run either
    # completes with the right report, or tells that memory ran out and ends
    # with exit code 1; never an abort or a message of the runtime.
    many_letters = bytes(random.Random(3).choices(b"ACGT", k=400_000))
    step_letters = many_letters[:40_000]

    def complete_or_out_of_memory(letters):
        def check(run):
            if run.returncode == 1:
                return [] if run.stdout.endswith(MEMORY_FAILURE) else \
                    [f"exit code 1 without the message; the run wrote {run.stdout[-300:]!r}"]
            if run.returncode != 0:
                return [f"exit code {run.returncode}, expected 0 or 1"]
            # Only the sequence lines hold capital letters.
            report = run.file("abc.deg") or b""
            if bytes(b for b in report if 65 <= b <= 90) != letters:
                return ["the run ended with exit code 0 without its whole report"]
            return []
        return check

    for megabytes in (8, 24, 64, 160, 400):
        case(f"memory-limited-to-{megabytes}-mb", ("plain",),
             files={"sequence.mtf": b"n: N\nm: NN\n", "abc.seq": many_letters + b"\n"},
             dialogue=Dialogue(limit=1), checks=[complete_or_out_of_memory(many_letters)],
             memory_kb=megabytes * 1024, status=None)
        case(f"memory-limited-to-{megabytes}-mb-one-thread", ("step",),
             files={"sequence.mtf": b"n: N\n", "abc.seq": step_letters + b"\n"},
             dialogue=Dialogue(limit=1), checks=[complete_or_out_of_memory(step_letters)],
             memory_kb=megabytes * 1024, status=None)

    # The output file a named pipe whose reader takes 100 bytes and goes away:
    # the rest of the report is lost quietly. The first 100 bytes are the
    # start of block 0's line 5: at position 1 each record passes twice (with
    # an overhang and without), lines 0 to 4 take the first five of those
    # twelve sites, line 5 the other seven, then the last record's at 2.
    reader = Drained(100)

    def reader_got_the_start(run):
        start = names[2] + names[3] * 2 + names[4] * 2 + names[5] * 2 + names[5][:2]
        return same("what the reader of the pipe got", start, reader.got)

    case("output-file-is-a-pipe-that-goes-away", ALL_EDITIONS,
         files={"sequence.mtf": b"".join(n + b": N\n" for n in names),
                "abc.seq": b"".join(letters[i:i + 50] + b"\n" for i in range(0, 2500, 50)),
                "abc.deg": reader},
         dialogue=Dialogue(limit=1), checks=[reader_got_the_start])

    # The console gone: standard output closed from the start, or a reader
    # that goes away after 100 bytes. The run still answers from its input,
    # writes the whole report and ends quietly with exit code 0.
    case("standard-output-closed", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", worked_display)], how="stdout-closed")
    # Without file output the screen list is the run's result: its loss is a
    # failure, told on standard error, exit code 1.
    case("standard-output-closed-screen-list", KEY_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1, mode=1), checks=[files_are(["sequence.mtf", "abc.seq"])],
         how="stdout-closed", status=1, stderr=list_failure(errno.EBADF))

    case("standard-output-to-a-full-disk", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1), checks=[file_is("abc.deg", worked_display)], how="stdout-full")

    # Standard input closed: no answer can be read, so the first question's
    # attempts run out, as at the end of an empty input (the plain case is
    # that transcript's; zelmor-step writes a line end after each warning).
    def as_at_end_of_input(run):
        if run.edition == "plain":
            path = os.path.join(HERE, "..", "transcripts", "plain", "end-of-input-at-a-question.t")
            expected = transcript.parse(path)["stdout"]
        else:
            question = b"Do you wish 2 {default is yes}?\n\r\n\n"
            pause = b"\n\rSTRIKE <ENTER> TO CONTINUE\n\r"
            expected = banners["step"] + b"There can be 1 or 2 mismatched nucleotides. " + question
            for left in (3, 2, 1):
                expected += (b"\n\rThe choices indicated are the only ones available\n\r"
                             b"You have %d opportunities remaining.\n\r" % left + pause + b"\n\r\r\n" + question)
            expected += (b"\n\rYou have had multiple attempts to guess an understandable input\n\r"
                         b"  BYE!!!" + pause)
        return same("standard output", expected, run.stdout)

    case("standard-input-closed", ("plain", "step"),
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE}, dialogue=Dialogue(),
         checks=[as_at_end_of_input, files_are(["sequence.mtf", "abc.seq"])], how="stdin-closed")

    def banner_start(run):
        return same("the first 100 bytes", banners[run.edition][:100], run.stdout)

    case("broken-pipe", ALL_EDITIONS,
         files={"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE},
         dialogue=Dialogue(limit=1), checks=[banner_start, file_is("abc.deg", worked_display)],
         how="broken-pipe")
    # A screen list far longer than a pipe holds, after the reader has gone.
    case("broken-pipe-screen-list", KEY_EDITIONS,
         files={"sequence.mtf": b"n: N\n", "abc.seq": letters * 40},
         dialogue=Dialogue(limit=2, mode=1), checks=[banner_start], how="broken-pipe")


def changed_file_table():
    # The sequence file emptied or cut short by another program during the
    # run: the display shows the letters the scan read, and only those. The
    # blocks follow the positions scanned: every block but the last holds 50
    # letters, there are as many blocks as the final position asks (one more
    # than the full blocks of letters), and the lines together are the start
    # of the original letters.
    def display_as_scanned(letters, at_least):
        def check(run):
            report = run.file("abc.deg")
            if report is None:
                return ["abc.deg was not written"]
            listed_to = 0
            if report.startswith(b"1, "):  # the position list of mode 2
                end = report.index(b"\n\r", report.rindex(b", ")) + 2
                listed_to = max(int(p) for p in report[:end].replace(b"\n\r", b"").split(b", ") if p.strip())
                report = report[end:]
            blocks = split_blocks(report) if report else []
            shown = b""
            failed = []
            for b, lines in enumerate(blocks):
                sequence = lines[-1]
                if b < len(blocks) - 1 and len(sequence) != 50:
                    failed.append(f"block {b} of {len(blocks)} shows {len(sequence)} letters")
                    break
                shown += sequence
            if blocks and len(blocks) != len(shown) // 50 + 1:
                failed.append(f"{len(blocks)} blocks for {len(shown)} letters")
            if shown != letters[:len(shown)]:
                failed.append("the sequence lines are not the letters of the file")
            if len(shown) < at_least:
                failed.append(f"the display shows {len(shown)} letters; the scan read at least {at_least}")
            if listed_to and listed_to != len(shown):
                failed.append(f"sites listed up to position {listed_to}, letters shown up to {len(shown)}")
            return failed
        return check

    # zelmor-step: 120 letters, read in the first fill of the scan's buffer;
    # the file is emptied or cut at the first trace pause. N matches every
    # position, so the position list tells how far the scan went.
    step_letters = bytes(random.Random(8).choices(b"ACGT", k=120))
    for size in (0, 60):
        case(f"sequence-file-cut-to-{size}-bytes-during-the-trace", ("step",),
             files={"sequence.mtf": b"n: N\n", "abc.seq": step_letters + b"\n"},
             dialogue=Dialogue(limit=1, mode=2), checks=[display_as_scanned(step_letters, len(step_letters))],
             how=f"sequence-cut-to-{size}")
    # zelmor-ansi and zelmor-plain: 8 million letters, cut as soon as the
    # scan begins; GATTACA at every 1000th position gives the sites. The cuts
    # fall on a 2 MB edge: a cut inside a page-cache folio zeroes the folio's
    # tail before it is dropped, and a read() at that moment returns those
    # zeros, which the file never held (seen as a stretch of letters missing
    # from the display, about once in 20 runs under load).
    many = bytearray(b"C" * 8_000_000)
    for p in range(0, len(many) - 7, 1000):
        many[p:p + 7] = b"GATTACA"
    many = bytes(many)
    for size in (0, 2 << 20):
        case(f"sequence-file-cut-to-{size}-bytes-during-the-scan", KEY_EDITIONS,
             files={"sequence.mtf": b"site: GATTACA\n", "abc.seq": many},
             dialogue=Dialogue(limit=1), checks=[display_as_scanned(many, 0)],
             how=f"sequence-cut-to-{size}")


# Whole runs, from the banner to the report, that valgrind checks as well.
VALGRIND_CASES = []


def full_run_table():
    worked_display = fixture("worked-example-display.txt")
    files = {"sequence.mtf": WORKED_MOTIFS, "abc.seq": WORKED_SEQUENCE}
    case("full-run-position-list", ALL_EDITIONS, files=files, dialogue=Dialogue(limit=1, mode=2),
         checks=[file_is("abc.deg", b"1, 11, 13, 19, \n\r" + worked_display)])
    case("full-run-screen-list", KEY_EDITIONS, files=files, dialogue=Dialogue(limit=1, mode=1),
         checks=[screen_after_dialogue(b"1, TTA   11, BOXA   13, TTA   19, SP   ")])
    # A motif file that is not there, then its name typed at the retry prompt.
    case("full-run-with-a-retry", KEY_EDITIONS, files=files,
         dialogue=Dialogue(limit=1, motif=b"missing", after=b" \rsequence.mtf\n"),
         checks=[file_is("abc.deg", worked_display)])
    VALGRIND_CASES.extend(["full-run-position-list", "full-run-screen-list", "full-run-with-a-retry"])


hostile_table()
fault_table()
changed_file_table()
full_run_table()


# ------------------------------------------------------------------ runner

def edition_of(program):
    name = os.path.basename(program)
    for edition in ALL_EDITIONS:
        if name == f"zelmor-{edition}":
            return edition
    raise SystemExit(f"{program}: not one of the three programs")


def mount_small_disk(path, ext4_kb=None):
    os.mkdir(path)
    if ext4_kb is None:
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", path],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise Skip(f"a 64 KiB tmpfs cannot be mounted here ({done.stderr.strip() or 'not root'})")
        return
    # An image beside the mount point, gone with the case's folder; no
    # journal and no blocks kept for root, so that all of it is room for files.
    image = path + ".img"
    with open(image, "wb") as f:
        f.truncate(ext4_kb * 1024)
    for command in (["mkfs.ext4", "-q", "-F", "-m", "0", "-O", "^has_journal", image],
                    ["mount", "-o", "loop", image, path]):
        try:
            done = subprocess.run(command, capture_output=True, text=True,
                                  env={"PATH": "/usr/sbin:/sbin:/usr/bin:/bin"})
        except FileNotFoundError:
            raise Skip(f"{command[0]} is not installed")
        if done.returncode != 0:
            raise Skip(f"a {ext4_kb} KiB ext4 cannot be made or mounted here "
                       f"({done.stderr.strip() or 'not root'})")


VALGRIND = ["valgrind", "--quiet", "--error-exitcode=1", "--leak-check=full"]


def execute(command, how, stdin, folder, memory_kb=None, cpus=None):
    """Runs the program; returns (exit code, standard output, standard error).
    cpus: for a scripted run, the only CPUs it may run on."""
    env = {"LC_ALL": "C", "PATH": "/usr/bin:/bin", "HOME": folder, "TERM": "dumb"}
    if how == "scripted":
        if memory_kb is not None and os.environ.get("ZELMOR_SANITIZED") == "1":
            raise Skip("a sanitizer build reserves terabytes of address space, so no address-space "
                       "limit can hold it; the release build runs this case")
        def limit():
            if memory_kb is not None:
                resource.setrlimit(resource.RLIMIT_AS, (memory_kb * 1024, memory_kb * 1024))
            if cpus is not None:
                os.sched_setaffinity(0, cpus)
        done = subprocess.run(command, input=stdin, capture_output=True, cwd=folder, env=env,
                              timeout=TIME_OUT, preexec_fn=limit)
        return done.returncode, done.stdout, done.stderr
    if how == "stdout-closed":
        done = subprocess.run(command, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              cwd=folder, env=env, timeout=TIME_OUT, preexec_fn=lambda: os.close(1))
        return done.returncode, b"", done.stderr
    if how == "stdin-closed":
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, cwd=folder, env=env,
                              timeout=TIME_OUT, preexec_fn=lambda: os.close(0))
        return done.returncode, done.stdout, done.stderr
    if how == "stdout-full":
        if not os.path.exists("/dev/full"):
            raise Skip("this machine has no /dev/full")
        with open("/dev/full", "wb") as full:
            done = subprocess.run(command, input=stdin, stdout=full, stderr=subprocess.PIPE, cwd=folder,
                                  env=env, timeout=TIME_OUT)
        return done.returncode, b"", done.stderr
    if how == "two-runs":
        return two_runs(command, stdin, folder, env)
    if how.startswith("sequence-cut-to-"):
        return run_and_cut_the_sequence(command, stdin, folder, env, int(how.rsplit("-", 1)[1]))
    # The banner and the first question are written before the first answer
    # is read, so the reader is gone before any answer arrives.
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=folder, env=env)
    try:
        first = child.stdout.read(100)
        child.stdout.close()
        _, err = child.communicate(stdin, timeout=TIME_OUT)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    return child.returncode, first, err


def holds_open(pid, path):
    """Whether process pid has the file at path open."""
    st = os.stat(path)
    fds = f"/proc/{pid}/fd"
    for fd in os.listdir(fds):
        try:
            held = os.stat(os.path.join(fds, fd))
        except OSError:
            continue
        if (held.st_dev, held.st_ino) == (st.st_dev, st.st_ino):
            return True
    return False


def two_runs(command, stdin, folder, env):
    """Two runs of the program write the output file abc.deg at once. The
    first reads its sequence from the named pipe abc.seq and so waits in its
    scan, its output file open, until the second has ended; the second reads
    b.seq and is given the same output file. Returns the second run's exit
    code and output; the first run's must be 0 and nothing on standard error
    (its report is left for the checks)."""
    pipe = os.path.join(folder, "abc.seq")
    os.mkfifo(pipe)
    first = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, cwd=folder, env=env)
    try:
        # The same answers, but the sequence file abc (the case's dialogue
        # leaves the motif file's name empty and names b).
        first.stdin.write(stdin.replace(b"\nb\n", b"\nabc\n", 1))
        first.stdin.close()
        writer = os.open(pipe, os.O_WRONLY)  # waits for the first run's open
        deadline = time.monotonic() + TIME_OUT
        output = os.path.join(folder, "abc.deg")
        while time.monotonic() < deadline and first.poll() is None:
            if os.path.exists(output) and holds_open(first.pid, output):
                break
            time.sleep(0.01)
        else:
            raise Skip("the first run never held its output file")
        second = subprocess.run(command, input=stdin, capture_output=True, cwd=folder, env=env, timeout=TIME_OUT)
        os.write(writer, WORKED_SEQUENCE)
        os.close(writer)
        first_err = first.stderr.read()
        first.wait(timeout=TIME_OUT)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    if first.returncode != 0 or first_err:
        return 1, second.stdout, b"first run: exit %d, %s" % (first.returncode, first_err[:500])
    return second.returncode, second.stdout, second.stderr


def run_and_cut_the_sequence(command, stdin, folder, env, size):
    """Runs the program and, while it runs, cuts its sequence file abc.seq to
    size bytes: zelmor-step at its first pause (the scan has begun and waits
    for Enter), the others as soon as their output file abc.deg exists (the
    scan starts right after)."""
    child = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=folder, env=env)
    out, err = bytearray(), bytearray()

    def collect(stream, into):
        for chunk in iter(lambda: stream.read1(65536), b""):
            into += chunk
    readers = [threading.Thread(target=collect, args=(child.stdout, out), daemon=True),
               threading.Thread(target=collect, args=(child.stderr, err), daemon=True)]
    for reader in readers:
        reader.start()
    try:
        child.stdin.write(stdin)
        child.stdin.flush()
        deadline = time.monotonic() + TIME_OUT
        step = os.path.basename(command[-1]) == "zelmor-step"
        while time.monotonic() < deadline and child.poll() is None:
            if b"STRIKE <ENTER> TO CONTINUE" in out if step else os.path.exists(os.path.join(folder, "abc.deg")):
                break
            time.sleep(0.002)
        os.truncate(os.path.join(folder, "abc.seq"), size)
        child.stdin.close()
        child.wait(timeout=max(1, deadline - time.monotonic()))
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    for reader in readers:
        reader.join()
    return child.returncode, bytes(out), bytes(err)


def run_case(program, name, wrapper=()):
    entry = CASES[name]
    edition = edition_of(program)
    folder = tempfile.mkdtemp(prefix="zelmor-hostile-")
    mounted = None
    try:
        for file_name, data in entry["files"].items():
            if isinstance(data, bytes):
                with open(os.path.join(folder, file_name), "wb") as f:
                    f.write(data)
        # Links and pipes after the files they may name.
        for file_name, data in entry["files"].items():
            if not isinstance(data, bytes):
                data.start(os.path.join(folder, file_name))
        if entry["mount"]:
            mount_small_disk(os.path.join(folder, entry["mount"]), entry["ext4_kb"])
            mounted = os.path.join(folder, entry["mount"])
        stdin = entry["dialogue"].stdin(edition)
        try:
            code, out, err = execute([*wrapper, program], entry["how"], stdin, folder, entry["memory_kb"])
        except subprocess.TimeoutExpired:
            print(f"FAIL: the run did not end within {TIME_OUT} seconds")
            return 1
        run = Run(edition, folder, code, out, err, program,
                  stdin, {n: d if isinstance(d, bytes) else d.bytes for n, d in entry["files"].items()
                          if isinstance(d, (bytes, Made))})
        failed = []
        if entry["status"] is not None and run.returncode != entry["status"]:
            failed.append(f"exit code {run.returncode}, expected {entry['status']}")
        if entry["stderr"] is not None and run.stderr != entry["stderr"]:
            failed.append(f"standard error: {run.stderr[:2000].decode('latin-1')!r}, "
                          f"expected {entry['stderr'].decode('latin-1')!r}")
        for check in entry["checks"]:
            failed += check(run)
        if failed:
            print("FAIL: " + "\n      ".join(failed))
            return 1
        return 0
    finally:
        for data in entry["files"].values():
            if isinstance(data, Locked):
                data.stop()
        if mounted:
            subprocess.run(["umount", mounted], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    args = sys.argv[1:]
    if args in (["--list"], ["--valgrind-list"]):
        for name, entry in CASES.items():
            if args == ["--list"] or name in VALGRIND_CASES:
                for edition in entry["editions"]:
                    print(edition, name)
        return 0
    wrapper = ()
    if args[:1] == ["--valgrind"]:
        args = args[1:]
        wrapper = VALGRIND
    if len(args) != 2 or args[1] not in CASES:
        raise SystemExit("usage: run_hostile.py [--list | --valgrind-list] | "
                         "run_hostile.py [--valgrind] PROGRAM CASE")
    try:
        if wrapper and shutil.which("valgrind") is None:
            raise Skip("valgrind is not installed")
        if wrapper and os.environ.get("ZELMOR_SANITIZED") == "1":
            raise Skip("valgrind cannot check a sanitizer build; the sanitizers check it instead")
        return run_case(os.path.abspath(args[0]), args[1], wrapper)
    except Skip as why:
        print(f"SKIP: {why}")
        return SKIP


if __name__ == "__main__":
    sys.exit(main())
