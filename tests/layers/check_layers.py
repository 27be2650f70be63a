#!/usr/bin/env python3
"""Checks that no folder includes a folder above it.

Usage: check_layers.py [--depends LAYER=DEP,DEP...]... SOURCE_DIR LAYER...
(the layers lowest first, as ZELMOR_LAYERS lists them). Every quoted
#include "folder/..." in a layer's files must name that layer or one listed
before it; tests/ (the shared test helpers) may be included by *_test.cpp
files only, and what a helper includes counts as included by the test that
includes it. A layer given --depends (its zelmor_layer DEPENDS) may include,
outside its tests, only the folders it depends on, directly or through them:
its library links nothing else. Each offence is printed as file:line and the
exit code is 1.
"""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"(([^"/]+)/[^"]*)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def quoted_includes(path):
    """(line number, included path, its first folder) of each quoted include."""
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for number, line in enumerate(lines, start=1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


def helper_folders(source_dir, helper, seen):
    """The folders a test helper under tests/ includes, through other helpers too."""
    if helper in seen:
        return set()
    seen.add(helper)
    path = source_dir / helper
    if not path.is_file():
        return set()
    folders = set()
    for _, included, folder in quoted_includes(path):
        if folder == "tests":
            folders |= helper_folders(source_dir, included, seen)
        else:
            folders.add(folder)
    return folders


def reachable(depends, layer):
    """The layers that layer links, directly or through the layers it links."""
    reached = set()
    todo = list(depends.get(layer, ()))
    while todo:
        lower = todo.pop()
        if lower not in reached:
            reached.add(lower)
            todo.extend(depends.get(lower, ()))
    return reached


def offences(source_dir, layers, depends=None):
    depends = depends or {}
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
            linked = reachable(depends, layer) if layer in depends and not is_test else None
            relative = path.relative_to(source_dir).as_posix()
            for number, included, top in quoted_includes(path):
                if top == "tests":
                    if not is_test:
                        found.append(f"{relative}:{number}: only *_test.cpp files may include tests/")
                        continue
                    reached = helper_folders(source_dir, included, set())
                    for above in sorted(f for f in reached if f in rank and rank[f] > rank[layer]):
                        found.append(f"{relative}:{number}: {layer}/ includes {above}/, a layer above it, "
                                     f"through {included}")
                elif top in rank and rank[top] > rank[layer]:
                    found.append(f"{relative}:{number}: {layer}/ includes {top}/, a layer above it")
                elif linked is not None and top in rank and top != layer and top not in linked:
                    found.append(f"{relative}:{number}: {layer}/ includes {top}/, which its DEPENDS "
                                 f"does not reach")
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--depends", action="append", default=[], metavar="LAYER=DEP,DEP")
    parser.add_argument("source_dir", type=pathlib.Path)
    parser.add_argument("layers", nargs="+")
    args = parser.parse_args(argv[1:])
    depends = {}
    for entry in args.depends:
        layer, _, lower = entry.partition("=")
        depends[layer] = [d for d in lower.split(",") if d]
    layers = args.layers
    found = offences(args.source_dir, layers, depends)
    for offence in found:
        print(offence)
    if found:
        print("layer order, lowest first: " + " ".join(layers))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
