#!/usr/bin/env python3
"""Runs the end-to-end cases of the corvane executable.

A case is a folder tests/cli/<command>/<case>/ holding:
  args       the arguments, one per line (absent: no arguments)
  stdin      optional standard input (absent: empty)
  env        optional KEY=VALUE lines added to a minimal environment (PATH, HOME)
  files/     optional tree copied into the case's fresh working directory
  setup      optional shell script run in the working directory before the command;
             it finds the executable under test in $CORVANE, so it can chain commands
  stdout     expected standard output (absent: empty)
  stderr     expected standard error (absent: empty)
  exit       expected exit code (absent: 0)
In args, env and the expected files, {work} stands for the working directory.
The args and env files are read as UTF-8, but a byte that is not valid UTF-8 is
passed on to the command unchanged, so a case can carry ill-formed text.
With CORVANE_UPDATE_CASES=1 the expected files are rewritten from the actual run.
"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile


def read(path, default=b""):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


def show(data):
    return data.decode("utf-8", "backslashreplace").splitlines(keepends=True)


def run_case(binary, case_dir, update):
    with tempfile.TemporaryDirectory(prefix="corvane-case-") as work:
        work = os.path.realpath(work)
        files = os.path.join(case_dir, "files")
        if os.path.isdir(files):
            shutil.copytree(files, work, dirs_exist_ok=True, symlinks=True)
        sub = lambda b: b.replace(b"{work}", work.encode())
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work}
        for line in sub(read(os.path.join(case_dir, "env"))).decode("utf-8", "surrogateescape").splitlines():
            if line.strip():
                key, _, value = line.partition("=")
                env[key] = value
        setup = os.path.join(case_dir, "setup")
        if os.path.exists(setup):
            subprocess.run(["bash", setup], cwd=work, env=dict(env, CORVANE=binary), check=True)
        args_raw = read(os.path.join(case_dir, "args"))
        args = [a for a in sub(args_raw).decode("utf-8", "surrogateescape").split("\n")]
        if args and args[-1] == "":
            args.pop()
        stdin_path = os.path.join(case_dir, "stdin")
        stdin = sub(read(stdin_path)) if os.path.exists(stdin_path) else b""
        proc = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=work, env=env, timeout=120)
        actual = {"stdout": proc.stdout, "stderr": proc.stderr, "exit": b"%d\n" % proc.returncode}
        # Normalise the working directory back to its placeholder for comparison.
        actual = {k: v.replace(work.encode(), b"{work}") for k, v in actual.items()}
        if update:
            for name, data in actual.items():
                path = os.path.join(case_dir, name)
                if name == "exit" and data == b"0\n":
                    if os.path.exists(path):
                        os.remove(path)
                elif name != "exit" and data == b"":
                    if os.path.exists(path):
                        os.remove(path)
                else:
                    with open(path, "wb") as f:
                        f.write(data)
            return []
        failures = []
        for name in ("stdout", "stderr", "exit"):
            default = b"0\n" if name == "exit" else b""
            want = read(os.path.join(case_dir, name), default)
            if name == "exit":
                want = want.strip() + b"\n"
            if want != actual[name]:
                diff = difflib.unified_diff(show(want), show(actual[name]), "expected " + name, "actual " + name)
                failures.append("".join(diff) or "%s differs\n" % name)
        return failures


def main():
    if len(sys.argv) < 3:
        print("usage: run_cases.py <corvane binary> <cases dir> [filter]", file=sys.stderr)
        return 2
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pattern = sys.argv[3] if len(sys.argv) > 3 else ""
    update = os.environ.get("CORVANE_UPDATE_CASES") == "1"
    cases = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        if "files" in dirnames and ("args" in filenames or "exit" in filenames or "stdout" in filenames):
            dirnames.remove("files")
        if any(f in filenames for f in ("args", "stdout", "stderr", "exit")):
            rel = os.path.relpath(dirpath, root)
            if pattern in rel:
                cases.append((rel, dirpath))
    failed = 0
    for rel, path in cases:
        try:
            failures = run_case(binary, path, update)
        except Exception as exc:  # a broken case is a failure, not a crash of the runner
            failures = ["case could not run: %s\n" % exc]
        if failures:
            failed += 1
            print("FAIL %s" % rel)
            for f in failures:
                sys.stdout.write("".join("    " + line for line in f.splitlines(keepends=True)))
                if not f.endswith("\n"):
                    print()
    print("%d end-to-end cases, %d passed, %d failed" % (len(cases), len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
