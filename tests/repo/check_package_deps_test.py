#!/usr/bin/env python3
"""Runs scripts/check_package_deps.py over small package trees."""

import pathlib
import unittest

from script_tree import run_over_tree

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_package_deps.py"

# Four packages: kernel a and e (no deps), kernel b (DEPS a; its tests also link
# e), command c (DEPS a b).
BASE = {
    "internal/kernel/e/CMakeLists.txt": "corvane_package(e SOURCES e.cpp)\n",
    "internal/kernel/e/e.h": "#pragma once\n",
    "internal/kernel/a/CMakeLists.txt": "corvane_package(a SOURCES a.cpp)\n",
    "internal/kernel/a/a.h": "#pragma once\n",
    "internal/kernel/a/internal.h": "#pragma once\n",
    "internal/kernel/a/atest.h": '#include "internal/kernel/a/a.h"\n',
    "internal/kernel/a/a.cpp": '#include "internal/kernel/a/a.h"\n#include "internal/kernel/a/internal.h"\n',
    "internal/kernel/b/CMakeLists.txt": "# comment DEPS z\ncorvane_package(b\n  SOURCES b.cpp\n  DEPS a\n"
                                        "  TEST_LIBS corvane_e)\n",
    "internal/kernel/b/b.h": '#include "internal/kernel/a/a.h"\n',
    "internal/kernel/b/b.cpp": '#include "internal/kernel/b/b.h"\n',
    "internal/command/c/CMakeLists.txt": "corvane_package(c SOURCES c.cpp DEPS a b)\n",
    "internal/command/c/c.h": "#pragma once\n",
    "internal/command/c/c.cpp": '#include <vector>\n#include "internal/kernel/b/b.h"\n',
    "internal/app/app.cpp": '#include "internal/command/c/c.h"\n#include "internal/kernel/a/a.h"\n',
    "cmd/corvane/main.cpp": '#include "internal/app/app.h"\n',
}


def run(extra):
    files = dict(BASE)
    files.update(extra)
    return run_over_tree(SCRIPT, files)


class CheckPackageDepsTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, err = run({})
        self.assertEqual(code, 0, err)

    def test_violations(self):
        cases = [
            # (file, text, expected message)
            ("internal/kernel/a/a.cpp", '#include "internal/kernel/b/b.h"\n', "package a does not declare b in its DEPS"),
            ("internal/command/c/c.cpp", '#include "internal/kernel/a/internal.h"\n', "internal.h is internal to package a"),
            ("internal/app/app.cpp", '#include "internal/kernel/a/internal.h"\n', "internal.h is internal to package a"),
            ("bench/x.cpp", '#include "internal/kernel/a/a.cpp"\n', "a.cpp is internal to package a"),
            ("internal/kernel/b/b.cpp", '#include "internal/app/app.h"\n', "package b includes front-door code"),
            ("internal/command/c/c.cpp", '#include "internal/app/app.h"\n', "package c includes front-door code"),
            ("internal/kernel/b/b.cpp", '#include "internal/command/c/c.h"\n',
             "kernel package b includes command package c"),
            ("internal/command/c/c.cpp", '#include "../../kernel/a/internal.h"\n', "internal.h is internal to package a"),
            ("internal/command/c/c.cpp", '#include "internal/kernel/a/atest.h"\n', "atest.h is internal to package a"),
            ("internal/command/c/c.cpp", '#include "internal/kernel/zz/zz.h"\n', "no package zz"),
            ("internal/command/c/CMakeLists.txt", "corvane_package(c SOURCES c.cpp DEPS a b nosuch)\n",
             "nosuch is not a package"),
            ("internal/kernel/b/CMakeLists.txt", "corvane_package(b SOURCES b.cpp DEPS a c)\n",
             "kernel package b declares command package c"),
            ("internal/kernel/b/CMakeLists.txt", "corvane_package(b SOURCES b.cpp DEPS ${deps})\n",
             "DEPS must name packages literally"),
            ("internal/command/c/CMakeLists.txt", "corvane_package(d SOURCES c.cpp DEPS a b)\n",
             "package d is declared in directory c"),
        ]
        for name, text, message in cases:
            with self.subTest(name=name, text=text):
                code, err = run({name: text})
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)

    def test_test_sources_may_use_test_libs_and_test_helpers(self):
        ok = {
            "internal/kernel/b/b_test.cpp": '#include "internal/kernel/e/e.h"\n#include "internal/kernel/a/atest.h"\n',
            "internal/command/c/c_test.cpp": '#include "internal/kernel/a/atest.h"\n',
        }
        code, err = run(ok)
        self.assertEqual(code, 0, err)
        # The same include from a library source of b is refused, and a kernel
        # test does not include command code either.
        for name, text, message in [
            ("internal/kernel/b/b.cpp", '#include "internal/kernel/e/e.h"\n', "does not declare e in its DEPS"),
            ("internal/kernel/b/b_test.cpp", '#include "internal/command/c/c.h"\n', "includes command package c"),
            ("internal/kernel/b/b_test.cpp", '#include "internal/kernel/a/internal.h"\n', "internal to package a"),
        ]:
            with self.subTest(name=name, text=text):
                code, err = run({name: text})
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)

    def test_new_package_is_found_by_scanning(self):
        code, err = run({
            "internal/command/d/CMakeLists.txt": "corvane_package(d SOURCES d.cpp DEPS a)\n",
            "internal/command/d/d.cpp": '#include "internal/kernel/b/b.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertIn("package d does not declare b", err)


if __name__ == "__main__":
    unittest.main()
