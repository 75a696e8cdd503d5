#!/usr/bin/env python3
"""Runs scripts/check_thread_locals.py over small source trees."""

import pathlib
import unittest

from script_tree import run_over_tree

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_thread_locals.py"
SITE = "internal/kernel/a/a.cpp"


class CheckThreadLocalsTest(unittest.TestCase):
    def test_declarations_with_their_proof_pass(self):
        cases = [
            "thread_local int depth = 0;\nstatic_assert(std::is_trivially_destructible_v<decltype(depth)>);\n",
            "thread_local blockPool pools[4];\nstatic_assert(std::is_trivially_destructible_v<decltype(pools)>);\n",
            "Budget& b() {\n  static thread_local Budget budget;\n"
            "  static_assert(std::is_trivially_destructible_v<Budget>);\n  return budget;\n}\n",
            "// thread_local std::string text;  (a comment)\n",
            "constinit thread_local const char* at{};\n"
            "static_assert(std::is_trivially_destructible_v<decltype(at)>, \"no destructor\");\n",
        ]
        for text in cases:
            with self.subTest(text=text):
                code, err = run_over_tree(SCRIPT, {SITE: text})
                self.assertEqual(code, 0, err)

    def test_declarations_without_it_are_reported(self):
        cases = [
            "thread_local std::vector<int> scratch;\n",
            "static thread_local std::string text = \"\";\n",
            # A proof of another object or type does not count.
            "thread_local std::string text;\nthread_local int n;\n"
            "static_assert(std::is_trivially_destructible_v<decltype(n)>);\n",
            "thread_local Scratch s{};\nstatic_assert(std::is_trivially_destructible_v<Other>);\n",
        ]
        for text in cases:
            with self.subTest(text=text):
                code, err = run_over_tree(SCRIPT, {SITE: text})
                self.assertEqual(code, 1, err)
                self.assertIn(f"{SITE}:", err)

    def test_tests_are_not_checked(self):
        swallow = "thread_local std::vector<int> scratch;\n"
        for name in ("internal/kernel/a/a_test.cpp", "internal/kernel/a/allocationtest.h", "tests/unit/main.cpp"):
            with self.subTest(name=name):
                code, err = run_over_tree(SCRIPT, {name: swallow})
                self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
