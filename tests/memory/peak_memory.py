#!/usr/bin/env python3
"""Peak memory of whole runs whose sites would not fit in it.

  peak_memory.py PROGRAM MODE                 MODE: list-and-display, display, screen
  peak_memory.py STEP_PROGRAM --scale N MODE

Runs the program (zelmor-ansi or zelmor-plain) off a terminal on a case of
about 60 million sites: two million letters and thirty motifs "NNNN", which
match at every position, at limit 2. Held as a table those sites alone would
take about a gigabyte. The output file is a named pipe read here, and the
screen list is read from standard output (where an entry's ", " is followed
by its motif's name, "Q..."), so the output is counted, not kept. The run must
end with exit code 0, write the output such a case gives and never use more
than 256 MB of memory (its peak resident set).

zelmor-step stops at every comparison of its scan, which makes such a case
take minutes: with --scale N the program is zelmor-step-scaled, which holds
in memory N times fewer sites than zelmor-step before it turns to its
temporary file, and the case, and the memory allowed, are N times smaller.
Its Enters are fed after the answers; its trace goes to standard output
before the screen list, where no ", Q" stands.
"""

import os
import subprocess
import sys
import tempfile
import threading

LETTERS = 2_000_000
RECORDS = 30
LIMIT_KB = 256 * 1024
MODES = {
    # answers: two mismatches; then file output (and only the display or not), or the screen
    "list-and-display": b"\r\rNpeak\npeak\npeak\n",
    "display": b"\r\r\rpeak\npeak\npeak\n",
    "screen": b"\rnpeak\npeak\n",
}
# zelmor-step's answers are lines.
STEP_MODES = {
    "list-and-display": b"\n\nN\npeak\npeak\npeak\n",
    "display": b"\n\n\npeak\npeak\npeak\n",
    "screen": b"\nn\npeak\npeak\n",
}


def count_bytes(path_or_file, counts, key, separator):
    """Reads to the end, counting bytes and the entries' separators."""
    total = 0
    separators = 0
    carry = b""
    stream = open(path_or_file, "rb") if isinstance(path_or_file, str) else path_or_file
    with stream:
        while True:
            chunk = stream.read(1 << 20)
            if not chunk:
                break
            total += len(chunk)
            joined = carry + chunk
            separators += joined.count(separator)
            # A separator split across two chunks is counted with the second.
            carry = b""
            for keep in range(len(separator) - 1, 0, -1):
                if joined.endswith(separator[:keep]):
                    carry = separator[:keep]
                    break
    counts[key] = (total, separators)


def feed(stdin, answers, enters):
    """Writes the answers, then the Enters, as long as the program reads."""
    try:
        stdin.write(answers)
        chunk = b"\n" * (1 << 16)
        while enters > 0:
            stdin.write(chunk[:enters])
            enters -= len(chunk)
        stdin.close()
    except BrokenPipeError:
        pass


def main():
    args = sys.argv[1:]
    scale = None
    if len(args) == 4 and args[1] == "--scale" and args[2].isdigit() and int(args[2]) > 0:
        scale = int(args[2])
        args = [args[0], args[3]]
    if len(args) != 2 or args[1] not in MODES:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if os.environ.get("ZELMOR_SANITIZED"):
        print("skipped: a sanitized build's own memory would hide the program's")
        return 77
    program, mode = os.path.abspath(args[0]), args[1]
    command = [program] if scale is None else [program, str(scale)]
    letters_asked = LETTERS // (scale or 1)
    limit_kb = LIMIT_KB // (scale or 1)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "peak.mtf"), "w") as motifs:
            for i in range(RECORDS):
                motifs.write(f"Q{i}: NNNN\n")
        with open(os.path.join(folder, "peak.seq"), "w") as sequence:
            line = "ACGT" * 15 + "\n"
            sequence.write(line * (letters_asked // 60))
        fifo = os.path.join(folder, "peak.deg")
        os.mkfifo(fifo)
        # A read end held open from the start, so that the program's open of
        # the output pipe never races the reader thread's open.
        held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        counts = {}
        readers = []
        if mode != "screen":
            readers.append(threading.Thread(target=count_bytes, args=(fifo, counts, "file", b", ")))
        child = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        readers.append(threading.Thread(target=count_bytes, args=(child.stdout, counts, "screen", b", Q")))
        # A pause after every record read and at every pass's end, at every
        # position but the last twenty; some to spare.
        enters = 0 if scale is None else letters_asked * (RECORDS + 1) + 1000
        answers = MODES[mode] if scale is None else STEP_MODES[mode]
        readers.append(threading.Thread(target=feed, args=(child.stdin, answers, enters)))
        for reader in readers:
            reader.start()
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        os.close(held)
        # If the program never opened the output file, the reader waits in
        # its open for a writer: let it go. A blocking open of our own could
        # wait for ever once the reader has ended, so the open does not wait,
        # and is tried until the reader is done.
        while mode != "screen" and readers[0].is_alive():
            try:
                os.close(os.open(fifo, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
            readers[0].join(0.1)
        for reader in readers:
            reader.join()

    # Every start of every record, those hanging off the right end by one
    # or two places and off the left end by one or two: letters + 1 each.
    letters = letters_asked // 60 * 60
    sites = (letters + 1) * RECORDS
    output, separators = counts.get("screen" if mode == "screen" else "file", (0, 0))
    failures = []
    if child.returncode != 0:
        failures.append(f"exit code {child.returncode}")
    if mode != "display" and separators != sites:
        failures.append(f"{separators} list entries written, {sites} expected")
    if mode == "display" and output < sites * 2:
        failures.append(f"{output} bytes of display written, at least {sites * 2} expected")
    if usage.ru_maxrss > limit_kb:
        failures.append(f"peak memory {usage.ru_maxrss / 1024:.1f} MB, more than {limit_kb / 1024:.1f} MB")
    print(f"{mode}: {output} bytes written, {separators} list entries, peak memory {usage.ru_maxrss / 1024:.1f} MB")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
