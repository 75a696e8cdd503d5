#!/usr/bin/env python3
"""Runs every end-to-end case with a random source that fails.

A failing random source is a fault of the machine, not of the caller's input: a
case whose command needs randomness must then end with exit code 1, nothing on
standard output and one diagnostic line that names the cause ("... getrandom:
input/output error"), never with a verdict on its input (an invalid-input
envelope, a failed record, a fixed refusal text). A case whose command needs
no randomness passes as it always does.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import run_cases

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    if len(sys.argv) != 2:
        print("usage: random_failure.py <corvane binary>", file=sys.stderr)
        return 2
    if shutil.which("cc") is None:
        print("random failure: cc is not installed")
        return 77
    binary = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="corvane-random-") as work:
        library = os.path.join(work, "random_failure.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, os.path.join(HERE, "random_failure.c")],
                       check=True)
        wrapper = os.path.join(work, "corvane")
        with open(wrapper, "w") as f:
            f.write('#!/bin/sh\nLD_PRELOAD=%s exec %s "$@"\n' % (library, binary))
        os.chmod(wrapper, 0o755)

        last = {}
        run = subprocess.run

        def watched(*args, **kwargs):
            if isinstance(args[0], list) and args[0][:1] == ["bash"]:
                kwargs["capture_output"] = True  # a failed setup shows its last line below
            proc = run(*args, **kwargs)
            if isinstance(args[0], list) and args[0][:1] == [wrapper]:
                last["proc"] = proc
            return proc

        run_cases.subprocess.run = watched
        failed = named = passed = 0
        for rel, path in run_cases.find_cases(HERE, ""):
            last.clear()
            try:
                problems = run_cases.run_case(wrapper, path, False)
            except subprocess.CalledProcessError as stopped:
                # A setup script that chains commands stops at the first that
                # fails; its diagnostic is the last line the script wrote.
                lines = stopped.stderr.splitlines()
                problems = ["setup failed"]
                last["proc"] = subprocess.CompletedProcess(stopped.cmd, 1, b"", lines[-1] + b"\n" if lines else b"")
            if not problems:
                passed += 1
                continue
            proc = last.get("proc")
            if proc is not None and proc.returncode == 1 and proc.stdout == b"" and \
                    proc.stderr.count(b"\n") == 1 and b"getrandom: input/output error" in proc.stderr:
                named += 1
                continue
            failed += 1
            shown = proc.stderr.decode("utf-8", "replace").strip()[:200] if proc is not None else "setup failed"
            out = proc.stdout[:120].decode("utf-8", "replace") if proc is not None else ""
            print("FAIL %s: exit %s, stderr %r, stdout %r" % (rel, proc.returncode if proc else "-", shown, out))
        print("%d cases passed, %d named the failing random source, %d did not" % (passed, named, failed))
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
