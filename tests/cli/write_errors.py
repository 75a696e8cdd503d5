#!/usr/bin/env python3
"""Checks that a full or closed standard output ends in one "write output" line.

  write_errors.py <corvane binary>

Standard output is /dev/full, or a pipe whose reading end is closed before the
program starts; both must give exit code 1, one diagnostic line on standard
error, and no signal death (the program ignores SIGPIPE).
"""
import os
import subprocess
import sys


def run(binary, args, stdout, stdin=b""):
    proc = subprocess.run([binary] + args, input=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")}, timeout=60)
    return proc.returncode, proc.stderr.decode("utf-8", "backslashreplace")


def closed_pipe():
    read_end, write_end = os.pipe()
    os.close(read_end)
    return write_end


def main():
    binary = os.path.abspath(sys.argv[1])
    cases = [
        ("help to a full device", ["--help"], "full", b"", "write output: write /dev/stdout: no space left on device\n"),
        ("JSON to a full device", ["self-check", "--input", "-"], "full", b"{}",
         "write output: write /dev/stdout: no space left on device\n"),
        ("help to a closed pipe", ["--help"], "pipe", b"", "write output: write /dev/stdout: broken pipe\n"),
        ("JSON to a closed pipe", ["--json-layout", "compact", "self-check", "--input", "-"], "pipe", b"[1]",
         "write output: write /dev/stdout: broken pipe\n"),
        ("family text to a closed pipe", ["help", "families"], "pipe", b"",
         "write output: write /dev/stdout: broken pipe\n"),
    ]
    failed = 0
    for name, args, kind, stdin, want in cases:
        if kind == "full":
            with open("/dev/full", "wb") as full:
                code, err = run(binary, args, full, stdin)
        else:
            fd = closed_pipe()
            try:
                code, err = run(binary, args, fd, stdin)
            finally:
                os.close(fd)
        if code != 1 or err != want:
            failed += 1
            print("FAIL %s: exit %d, stderr %r (want exit 1, stderr %r)" % (name, code, err, want))
    print("%d write-error cases, %d failed" % (len(cases), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
