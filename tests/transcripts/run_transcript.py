#!/usr/bin/env python3
"""Runs one transcript case against a built program, off a terminal.

A case file holds sections that start with a line "@@ <kind> [args]":

  @@ stdin                 bytes fed to standard input (nothing else is)
  @@ stdout                the exact bytes expected on standard output
  @@ file NAME             a file put into the run's folder before the run
  @@ expect-file NAME      the exact bytes NAME must hold after the run
  @@ expect-missing NAME   NAME must not exist after the run
  @@ setup mkdir NAME | socket NAME | symlink NAME TARGET | rofs NAME
  @@ exit N                the exit code the run must end with (0 without it)

Lines before the first section are comments. Inside a section the case file's
own line breaks are not part of the data; bytes are written as themselves,
with \\n \\r \\e \\t \\0 \\\\ and \\xHH for the unprintable ones. A line
"@@ include NAME" inserts the bytes of the fixture NAME (same notation,
relative to the folder of this script).

The program runs in a fresh temporary folder with LC_ALL=C and a fixed
environment; its exit code must be the case's (0 unless it says). On a mismatch the runner prints a diff
and writes the actual run beside the case as CASE.actual. "rofs" mounts a
read-only tmpfs; where mounting is refused the case is skipped (exit 77).
"""

import difflib
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
ESCAPES = {"n": b"\n", "r": b"\r", "e": b"\x1b", "t": b"\t", "0": b"\0", "\\": b"\\"}


def decode(text, where):
    out = bytearray()
    i = 0
    while i < len(text):
        ch = text[i]
        if ch != "\\":
            out += ch.encode("latin-1")
            i += 1
            continue
        nxt = text[i + 1:i + 2]
        if nxt in ESCAPES:
            out += ESCAPES[nxt]
            i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            raise SystemExit(f"{where}: unknown escape \\{nxt}")
    return bytes(out)


def encode(data):
    """The notation of a case file, broken after every line feed (and the
    carriage return right behind it) so that a reader sees the lines."""
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x0A:
            out.append("\\n")
            if i + 1 < len(data) and data[i + 1] == 0x0D:
                out.append("\\r")
                i += 1
            out.append("\n")
        elif b == 0x0D:
            out.append("\\r")
        elif b == 0x1B:
            out.append("\\e")
        elif b == 0x09:
            out.append("\\t")
        elif b == 0x00:
            out.append("\\0")
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02x}")
        i += 1
    text = "".join(out)
    text = text if text.endswith("\n") else text + "\n"
    # A blank at the end of a line would be invisible, and editors drop it.
    return re.sub(r" (?=\n)", r"\\x20", text)


def read_lines(path):
    with open(path, encoding="latin-1") as f:
        return f.read().split("\n")


def section_bytes(lines, where):
    data = bytearray()
    for number, line in lines:
        if line.startswith("@@ include "):
            name = line[len("@@ include "):].strip()
            fixture = os.path.join(HERE, name)
            data += section_bytes(list(enumerate(read_lines(fixture), 1)), fixture)
        else:
            data += decode(line, f"{where}:{number}")
    return bytes(data)


def parse(path):
    sections = []  # (kind, args, [(line number, text)])
    for number, line in enumerate(read_lines(path), 1):
        if line.startswith("@@ ") and not line.startswith("@@ include "):
            words = line[3:].split()
            sections.append((words[0], words[1:], []))
        elif sections:
            sections[-1][2].append((number, line))
    case = {"stdin": b"", "stdout": None, "files": [], "expect": [], "missing": [], "setup": [], "exit": 0}
    for kind, args, lines in sections:
        data = section_bytes(lines, path)
        if kind == "stdin":
            case["stdin"] = data
        elif kind == "stdout":
            case["stdout"] = data
        elif kind == "file":
            case["files"].append((args[0], data))
        elif kind == "expect-file":
            case["expect"].append((args[0], data))
        elif kind == "expect-missing":
            case["missing"].append(args[0])
        elif kind == "setup":
            case["setup"].append(args)
        elif kind == "exit":
            case["exit"] = int(args[0])
        else:
            raise SystemExit(f"{path}: unknown section {kind}")
    if case["stdout"] is None:
        raise SystemExit(f"{path}: no stdout section")
    return case


def set_up(folder, args, mounts):
    action, name = args[0], os.path.join(folder, args[1])
    if action == "mkdir":
        os.mkdir(name)
    elif action == "symlink":
        os.symlink(args[2], name)
    elif action == "socket":
        s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        s.bind(name)
        s.close()
    elif action == "rofs":
        os.mkdir(name)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=64k", "tmpfs", name],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print(f"SKIP: a read-only tmpfs cannot be mounted here ({done.stderr.strip()})")
            return False
        mounts.append(name)
    else:
        raise SystemExit(f"unknown setup {action}")
    return True


def show_diff(what, expected, actual):
    print(f"--- {what}: expected vs actual")
    sys.stdout.writelines(difflib.unified_diff(
        encode(expected).splitlines(True), encode(actual).splitlines(True), "expected", "actual"))


def main():
    if len(sys.argv) != 3:
        raise SystemExit("usage: run_transcript.py PROGRAM CASE")
    program, case_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    case = parse(case_path)
    folder = tempfile.mkdtemp(prefix="zelmor-transcript-")
    mounts = []
    try:
        for name, data in case["files"]:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        for args in case["setup"]:
            if not set_up(folder, args, mounts):
                return SKIP
        env = {"LC_ALL": "C", "PATH": "/usr/bin:/bin", "HOME": folder, "TERM": "dumb"}
        try:
            run = subprocess.run([program], input=case["stdin"], capture_output=True, cwd=folder,
                                 env=env, timeout=60)
        except subprocess.TimeoutExpired:
            print("FAIL: the run did not end within 60 seconds")
            return 1
        failed = []
        if run.returncode != case["exit"]:
            failed.append(f"exit code {run.returncode}, expected {case['exit']}")
        if run.stdout != case["stdout"]:
            failed.append("standard output differs")
            show_diff("stdout", case["stdout"], run.stdout)
        actual_files = []
        for name, expected in case["expect"]:
            path = os.path.join(folder, name)
            actual = open(path, "rb").read() if os.path.isfile(path) else None
            if actual is not None:
                actual_files.append((name, actual))
            if actual != expected:
                failed.append(f"{name} differs" if actual is not None else f"{name} was not written")
                if actual is not None:
                    show_diff(name, expected, actual)
        for name in case["missing"]:
            if os.path.lexists(os.path.join(folder, name)):
                failed.append(f"{name} exists, expected none")
        actual_path = case_path + ".actual"
        if failed:
            with open(actual_path, "w", encoding="latin-1") as f:
                f.write(f"# actual run of {os.path.basename(case_path)}: {'; '.join(failed)}\n")
                f.write(f"# exit code {run.returncode}\n@@ stdout\n{encode(run.stdout)}")
                for name, data in actual_files:
                    f.write(f"@@ expect-file {name}\n{encode(data)}")
                if run.stderr:
                    f.write(f"# stderr:\n# {run.stderr.decode('latin-1')!r}\n")
            print("FAIL: " + "; ".join(failed))
            print(f"actual run written to {actual_path}")
            return 1
        if os.path.exists(actual_path):
            os.remove(actual_path)
        return 0
    finally:
        for name in mounts:
            subprocess.run(["umount", name], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
