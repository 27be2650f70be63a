#!/usr/bin/env python3
"""Checks that no folder includes a folder above it.

Usage: check_layers.py SOURCE_DIR LAYER... (lowest first, as ZELMOR_LAYERS
lists them). Every quoted #include "folder/..." in a layer's files must name
that layer or one listed before it; tests/ (the shared test helpers) may be
included by *_test.cpp files only. Each offence is printed as file:line and
the exit code is 1.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def offences(source_dir, layers):
    rank = {layer: i for i, layer in enumerate(layers)}
    found = []
    for layer in layers:
        folder = source_dir / layer
        if not folder.is_dir():
            found.append(f"{layer}/: listed as a layer but not a folder")
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            is_test = path.name.endswith("_test.cpp")
            relative = path.relative_to(source_dir).as_posix()
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                if included in rank and rank[included] > rank[layer]:
                    found.append(f"{relative}:{number}: {layer}/ includes {included}/, a layer above it")
                elif included == "tests" and not is_test:
                    found.append(f"{relative}:{number}: only *_test.cpp files may include tests/")
    return found


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source_dir = pathlib.Path(argv[1])
    layers = argv[2:]
    found = offences(source_dir, layers)
    for offence in found:
        print(offence)
    if found:
        print("layer order, lowest first: " + " ".join(layers))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
