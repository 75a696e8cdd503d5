#!/usr/bin/env python3
"""Checks that a write past the file size limit ends in one diagnostic line.

  file_size_limit.py <corvane binary> <tests/cli folder>

Each command runs under a file size limit of 16 KiB (RLIMIT_FSIZE, as `ulimit -f`
sets it) with SIGXFSZ at its default action, the way a shell starts it. Its
output is larger than the limit, so a write fails: the program must exit 1 with
one diagnostic line naming what it wrote (the --output destination, not its
temporary file), never die of the signal, leave an existing destination as it
was and leave no temporary output file beside it.
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile

LIMIT = 16384


def limited():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, resource.RLIM_INFINITY))


def run(binary, args, cwd, stdout):
    # restore_signals (the default) gives the child SIGXFSZ's default action.
    proc = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, preexec_fn=limited, timeout=120,
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    return proc.returncode, proc.stderr.decode("utf-8", "backslashreplace")


def secret_scan_input(path):
    # About 24,000 findings: a report of well over the limit in both layouts.
    import base64
    content = base64.b64encode(b"token:a\n" * 24000).decode("ascii")
    with open(path, "w") as f:
        f.write('{"schemaVersion":1,"reportId":"limit.check","nonClaims":[],'
                '"files":[{"path":"a.txt","state":"present","contentBase64":"%s"}]}' % content)


def main():
    binary = os.path.abspath(sys.argv[1])
    cases_dir = os.path.abspath(sys.argv[2])
    tree = os.path.join(cases_dir, "requirement-spec-tree-view", "json", "files", "tree.json")
    view = ["requirement-spec-tree-view", "--input", "tree.json", "--format", "html"]
    too_large = "write output: write /dev/stdout: file too large\n"
    # (name, arguments, where the output goes: "stdout" or the --output path, want stderr)
    cases = [
        ("HTML view published with --output", view + ["--output", "views/tree.html"], "views/tree.html",
         "write views/tree.html: file too large\n"),
        ("HTML view to standard output", view, "stdout", too_large),
        ("streamed secret-scan report to standard output", ["secret-scan", "--input", "scan.json"], "stdout",
         too_large),
        ("compact secret-scan report to standard output",
         ["--json-layout", "compact", "secret-scan", "--input", "scan.json"], "stdout", too_large),
    ]
    failed = 0
    for name, args, target, want in cases:
        work = tempfile.mkdtemp(prefix="corvane-fsize-")
        try:
            shutil.copy(tree, os.path.join(work, "tree.json"))
            secret_scan_input(os.path.join(work, "scan.json"))
            old = b"the old view\n"
            if target != "stdout":
                os.makedirs(os.path.join(work, os.path.dirname(target)))
                with open(os.path.join(work, target), "wb") as f:
                    f.write(old)
            with open(os.path.join(work, "stdout"), "wb") as out:
                code, err = run(binary, args, work, out)
            problems = []
            if code != 1 or err != want:
                problems.append("exit %d, stderr %r (want exit 1, stderr %r)" % (code, err, want))
            if target != "stdout":
                folder = os.path.join(work, os.path.dirname(target))
                left = [n for n in os.listdir(folder) if n.startswith(".tessal-output-")]
                if left:
                    problems.append("temporary files left: %s" % ", ".join(left))
                with open(os.path.join(work, target), "rb") as f:
                    if f.read() != old:
                        problems.append("the destination changed")
            for problem in problems:
                print("FAIL %s: %s" % (name, problem))
            failed += bool(problems)
        finally:
            shutil.rmtree(work)
    print("%d file-size-limit cases, %d failed" % (len(cases), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
