#!/usr/bin/env python3
"""Runs scripts/check_thread_locals.py over small linked programs."""

import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_thread_locals.py"


def check(source, static_runtime):
    """Links `source` with g++ and runs the check on it; returns its exit code and output."""
    with tempfile.TemporaryDirectory() as tmp:
        program = pathlib.Path(tmp) / "program"
        flags = ["-static-libstdc++", "-static-libgcc"] if static_runtime else []
        subprocess.run(["g++", "-O2", "-std=c++20", "-x", "c++", "-", "-o", str(program)] + flags, input=source,
                       text=True, check=True)
        result = subprocess.run([sys.executable, str(SCRIPT), "--binary", str(program)], capture_output=True,
                                text=True)
        return result.returncode, result.stdout + result.stderr


@unittest.skipIf(shutil.which("g++") is None or shutil.which("nm") is None, "g++ and nm are needed")
class CheckThreadLocalsTest(unittest.TestCase):
    def test_trivially_destructible_thread_locals_pass(self):
        cases = [
            "int main() { return 0; }\n",
            "thread_local int depth = 0;\nint main() { return ++depth - 1; }\n",
            "struct Pool { char* blocks[4]; };\nthread_local Pool pools[2];\n"
            "int main() { return pools[1].blocks[0] != nullptr; }\n",
        ]
        for source in cases:
            for static_runtime in (False, True):
                with self.subTest(source=source, static_runtime=static_runtime):
                    code, out = check(source, static_runtime)
                    self.assertEqual(code, 0, out)

    def test_a_destructor_is_found_and_its_caller_named(self):
        # The source check this replaces let the second one pass: its file held
        # the proof of the first.
        cases = [
            "#include <string>\nthread_local std::string text;\n"
            "int main(int argc, char**) { text.assign(argc, 'x'); return text.size() == 9; }\n",
            "#include <string>\n#include <type_traits>\n#include <vector>\nthread_local int n;\n"
            "static_assert(std::is_trivially_destructible_v<decltype(n)>);\n"
            "int scratchSize(int k) { thread_local std::vector<std::string> scratch; scratch.resize(k); "
            "return scratch.size(); }\nint main(int argc, char**) { return scratchSize(argc) + n == 9; }\n",
        ]
        for source in cases:
            for static_runtime in (False, True):
                with self.subTest(source=source, static_runtime=static_runtime):
                    code, out = check(source, static_runtime)
                    self.assertEqual(code, 1, out)
                    self.assertIn("__cxa_thread_atexit", out)
                    if shutil.which("objdump") is not None:
                        self.assertIn("called from", out)


if __name__ == "__main__":
    unittest.main()
