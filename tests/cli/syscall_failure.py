#!/usr/bin/env python3
"""Fails the file system calls of a sample of end-to-end cases, one occurrence at a time.

A failed system call is a failure of the machine, not of the caller's input. Each
sampled case (commands that read a tree, write an output or recover a
transaction) runs once as it is, then under strace with one occurrence of one
call (openat, read, newfstatat, getdents64, mkdirat, unlinkat, renameat2, write,
fsync) made to fail with an errno, once or from then on. Every such run must give
either the case's normal result with the normal tree, or exit code 1, nothing on
standard output and one line that names the errno, with the tree as it was
before the run (a recovery may also end at its normal tree: a transaction is
finished wholly or not at all). Never the input's message, never the normal
answer with another tree. The calls the dynamic loader makes before the program
starts are not failed.

  syscall_failure.py <corvane binary> [case filter]

Every occurrence of each call is failed, once and from then on (some 2,300 runs
of the sampled cases, about 20 seconds on four cores).
"""
import concurrent.futures
import errno
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

import run_cases

HERE = os.path.dirname(os.path.abspath(__file__))

CALLS = ["openat", "read", "newfstatat", "getdents64", "mkdirat", "unlinkat", "renameat2", "write", "fsync"]
# The errnos each call is failed with: EIO everywhere, and the others where the
# call can give them.
ERRNOS = {
    "openat": ["EIO", "EMFILE"],
    "read": ["EIO"],
    "newfstatat": ["EIO"],
    "getdents64": ["EIO"],
    "mkdirat": ["EIO", "ENOSPC"],
    "unlinkat": ["EIO"],
    "renameat2": ["EIO", "ENOSPC"],
    "write": ["EIO", "ENOSPC"],
    "fsync": ["EIO", "ENOSPC"],
}
# Cases that read a tree, write an output or recover a transaction.
CASES = [
    "requirement-context-compose/guide-example",
    "requirement-context-compose/main-road",
    "requirement-context-compose/input-from-stdin",
    "requirement-context-compose/test-file-name-holding-key-prefix",
    "requirement-spec-tree-view/output-html",
    "requirement-spec-tree-view/output-escapes",
    "requirement-spec-tree-view/output-directory",
    "requirement-spec-tree-view/output-symlink",
    "repository-inventory/node-workspace",
    "repository-inventory/python-service",
    "status/uninitialized",
    "status/control-invalid",
    "typescript-public-api-surfaces/passed",
    "workspace-manifest-facts/passed",
    "adopt-materialize-recover/abandoned-preparation",
    "adopt-materialize-recover/empty-active",
    "adopt-materialize-recover/after-empty-active",
    "adopt-materialize-recover/unknown-transaction",
    "integration-recover/uppercase-transaction",
]
# Commands that finish a repository transaction wholly or leave it to recover.
TRANSACTIONS = ("adopt-materialize-recover/", "integration-recover/")


def tree(root):
    """Returns every entry below `root` with its type, mode and content digest."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if os.path.islink(path):
                entries[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[rel] = ("dir", st.st_mode & 0o7777)
            else:
                with open(path, "rb") as f:
                    entries[rel] = ("file", st.st_mode & 0o7777, hashlib.sha256(f.read()).hexdigest())
    return entries


def described(before, after):
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(k for k in set(before) & set(after) if before[k] != after[k])
    return "added %s, removed %s, changed %s" % (added[:4], removed[:4], changed[:4])


class Case:
    def __init__(self, binary, rel, path):
        self.binary, self.rel, self.path = binary, rel, path

    def lay_down(self, work):
        args, stdin, env = run_cases.lay_down_case(self.binary, self.path, work)
        return args, stdin, env

    def run(self, prefix, work):
        args, stdin, env = self.lay_down(work)
        before = tree(work)
        proc = subprocess.run(prefix + [self.binary] + args, input=stdin, capture_output=True, cwd=work, env=env,
                              timeout=60)
        return before, proc, tree(work)


def loader_calls(case, work):
    """Returns how many of each call the main thread makes before the program starts, and in all."""
    trace = os.path.join(work + ".trace")
    case.run(["strace", "-qq", "-o", trace, "-e", "trace=" + ",".join(CALLS + ["set_robust_list"])], work)
    before, total = {}, {}
    started = False
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"(\w+)\(", line)
            if not m:
                continue
            call = m.group(1)
            if call == "set_robust_list":
                started = True
                continue
            total[call] = total.get(call, 0) + 1
            if not started:
                before[call] = before.get(call, 0) + 1
    os.remove(trace)
    return before, total


def check(case, call, name, when, normal):
    """Runs the case with occurrence `when` of `call` failing with errno `name`; returns a problem or None."""
    reason = os.strerror(getattr(errno, name)).lower()
    with tempfile.TemporaryDirectory(prefix="corvane-syscall-") as parent:
        work = os.path.join(parent, "w")
        os.mkdir(work)
        inject = "inject=%s:error=%s:when=%s" % (call, name, when)
        try:
            before, proc, after = case.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                            "-e", inject], work)
        except subprocess.TimeoutExpired:
            return "hangs"
        recovered = after
        if case.rel.startswith(TRANSACTIONS) and after not in (before, normal[3]):
            # A transaction stopped part way must be recoverable: the same
            # request run again finishes it.
            again = os.path.join(parent, "again")
            os.mkdir(again)
            args, stdin, env = run_cases.lay_down_case(case.binary, case.path, again)
            subprocess.run([case.binary] + args, input=stdin, capture_output=True, cwd=work, env=env, timeout=60)
            recovered = tree(work)
    normal_stdout, normal_stderr, normal_exit, normal_tree = normal
    if proc.returncode < 0:
        return "ends by signal %d" % -proc.returncode
    if (proc.stdout, proc.stderr, proc.returncode) == (normal_stdout, normal_stderr, normal_exit):
        if after != normal_tree and after != before:
            return "the normal answer with another tree: " + described(normal_tree, after)
        if after != normal_tree and not case.rel.startswith(TRANSACTIONS):
            return "the normal answer without its change: " + described(normal_tree, after)
        return None
    line = proc.stderr.decode("utf-8", "replace")
    if call == "write" and proc.returncode in (1, normal_exit) and proc.stdout == b"" and line == "":
        line = reason + "\n"  # the failed write was the diagnostic line itself
    if proc.returncode != 1 or proc.stdout != b"" or line.count("\n") != 1 or reason not in line:
        return "exit %d, stderr %r, stdout %r" % (proc.returncode, line.strip()[:160], proc.stdout[:80])
    if after != before and not (case.rel.startswith(TRANSACTIONS) and recovered == normal_tree):
        return "named the failure but changed the tree: " + described(before, after)
    return None


def main():
    args = sys.argv[1:]
    if not args:
        print("usage: syscall_failure.py <corvane binary> [case filter]", file=sys.stderr)
        return 2
    if shutil.which("strace") is None:
        print("syscall failure: strace is not installed")
        return 77
    binary = os.path.abspath(args[0])
    pattern = args[1] if len(args) > 1 else ""
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        print("syscall failure: strace cannot trace here: %s" % probe.stderr.decode().strip())
        return 77
    jobs = []
    for rel in CASES:
        if pattern not in rel:
            continue
        path = os.path.join(HERE, rel)
        case = Case(binary, rel, path)
        with tempfile.TemporaryDirectory(prefix="corvane-syscall-") as parent:
            work = os.path.join(parent, "w")
            os.mkdir(work)
            _, proc, after = case.run([], work)
            normal = (proc.stdout, proc.stderr, proc.returncode, after)
            shutil.rmtree(work)
            os.mkdir(work)
            skipped, total = loader_calls(case, work)
        for call in CALLS:
            occurrences = total.get(call, 0) - skipped.get(call, 0)
            for name in ERRNOS[call]:
                for k in range(1, occurrences + 1):
                    when = skipped.get(call, 0) + k
                    for form in ("%d" % when, "%d+" % when):
                        jobs.append((case, call, name, form, normal))
    failed = 0
    workers = max(1, min(4, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = pool.map(lambda j: (j, check(*j)), jobs)
        for (case, call, name, form, _), problem in results:
            if problem:
                failed += 1
                print("FAIL %s: %s %s at %s: %s" % (case.rel, call, name, form, problem))
    print("%d runs, %d failed" % (len(jobs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
