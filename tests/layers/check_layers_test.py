#!/usr/bin/env python3
"""Cases for check_layers.py, each on a small tree of its own."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_layers  # noqa: E402

LAYERS = ["low", "mid", "top"]


def tree(files):
    root = tempfile.TemporaryDirectory()
    for name, text in files.items():
        path = pathlib.Path(root.name) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    for layer in LAYERS:
        (pathlib.Path(root.name) / layer).mkdir(exist_ok=True)
    return root


class CheckLayers(unittest.TestCase):
    def check(self, files):
        with tree(files) as root:
            return check_layers.offences(pathlib.Path(root), LAYERS)

    def test_cases(self):
        cases = [
            ("downward and own folder", {"mid/a.cpp": '#include "mid/a.h"\n#include "low/b.h"\n'}, []),
            ("upward from a source", {"low/a.cpp": '#include <vector>\n\n#include "mid/x.h"\n'},
             ["low/a.cpp:3: low/ includes mid/, a layer above it"]),
            ("upward from a header, spaced directive", {"mid/a.h": '  #  include "top/x.h"\n'},
             ["mid/a.h:1: mid/ includes top/, a layer above it"]),
            ("upward from a test", {"low/a_test.cpp": '#include "top/x.h"\n'},
             ["low/a_test.cpp:1: low/ includes top/, a layer above it"]),
            ("every offence of a file", {"low/a.cpp": '#include "mid/x.h"\n#include "top/y.h"\n'},
             ["low/a.cpp:1: low/ includes mid/, a layer above it",
              "low/a.cpp:2: low/ includes top/, a layer above it"]),
            ("in a subfolder", {"low/deep/a.h": '#include "top/x.h"\n'},
             ["low/deep/a.h:1: low/ includes top/, a layer above it"]),
            ("test helpers from a test", {"low/a_test.cpp": '#include "tests/support/x.h"\n'}, []),
            ("test helpers from a source", {"top/a.cpp": '#include "tests/support/x.h"\n'},
             ["top/a.cpp:1: only *_test.cpp files may include tests/"]),
            ("a helper that includes above the test",
             {"low/a_test.cpp": '#include "tests/support/h.h"\n', "tests/support/h.h": '#include "top/x.h"\n'},
             ["low/a_test.cpp:1: low/ includes top/, a layer above it, through tests/support/h.h"]),
            ("a helper through another helper",
             {"mid/a_test.cpp": '#include "low/y.h"\n#include "tests/support/h.h"\n',
              "tests/support/h.h": '#include "tests/support/g.h"\n#include "low/x.h"\n',
              "tests/support/g.h": '#include "tests/support/h.h"\n#include "top/x.h"\n'},
             ["mid/a_test.cpp:2: mid/ includes top/, a layer above it, through tests/support/h.h"]),
            ("a helper that includes below the test",
             {"top/a_test.cpp": '#include "tests/support/h.h"\n', "tests/support/h.h": '#include "low/x.h"\n'},
             []),
            ("system and unlisted folders", {"low/a.cpp": '#include <top/x.h>\n#include "other/x.h"\n'}, []),
            ("commented out", {"low/a.cpp": '// #include "top/x.h"\n'}, []),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(self.check(files), expected)

    def test_includes_against_depends(self):
        depends = {"low": [], "mid": ["low"], "top": ["mid"]}
        cases = [
            ("a folder it depends on", {"mid/a.cpp": '#include "low/x.h"\n'}, []),
            ("through a folder it depends on", {"top/a.h": '#include "low/x.h"\n'}, []),
            ("its own folder", {"low/a.cpp": '#include "low/x.h"\n'}, []),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                with tree(files) as root:
                    self.assertEqual(check_layers.offences(pathlib.Path(root), LAYERS, depends), expected)
        undeclared = {"low": [], "mid": [], "top": ["mid"]}
        cases = [
            ("a source", {"top/a.cpp": '#include "low/x.h"\n'},
             ["top/a.cpp:1: top/ includes low/, which its DEPENDS does not reach"]),
            ("a header", {"top/a.h": '\n#include "low/x.h"\n'},
             ["top/a.h:2: top/ includes low/, which its DEPENDS does not reach"]),
            ("a test, which links every layer", {"top/a_test.cpp": '#include "low/x.h"\n'}, []),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                with tree(files) as root:
                    self.assertEqual(check_layers.offences(pathlib.Path(root), LAYERS, undeclared), expected)
        with tree({"mid/a.cpp": '#include "low/x.h"\n'}) as root:
            self.assertEqual(check_layers.offences(pathlib.Path(root), LAYERS, {"top": ["mid"]}), [],
                             "a layer without declared DEPENDS is held to the order only")

    def test_depends_on_the_command_line(self):
        with tree({"top/a.cpp": '#include "low/x.h"\n'}) as root:
            self.assertEqual(check_layers.main(["check_layers.py", "--depends", "top=mid", "--depends", "mid=",
                                                root] + LAYERS), 1)
            self.assertEqual(check_layers.main(["check_layers.py", "--depends", "top=mid", "--depends",
                                                "mid=low", root] + LAYERS), 0)

    def test_a_listed_layer_that_is_missing(self):
        with tempfile.TemporaryDirectory() as root:
            (pathlib.Path(root) / "low").mkdir()
            self.assertEqual(check_layers.offences(pathlib.Path(root), ["low", "gone"]),
                             ["gone/: listed as a layer but not a folder"])

    def test_exit_code(self):
        with tree({"low/a.cpp": '#include "top/x.h"\n'}) as root:
            self.assertEqual(check_layers.main(["check_layers.py", root] + LAYERS), 1)
        with tree({"top/a.cpp": '#include "low/x.h"\n'}) as root:
            self.assertEqual(check_layers.main(["check_layers.py", root] + LAYERS), 0)


if __name__ == "__main__":
    unittest.main()
