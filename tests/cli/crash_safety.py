#!/usr/bin/env python3
"""Kills `adopt materialize apply` and `integration apply` at every mutating
system call, in every thread, and checks that recovery leaves a whole state.

A small preloaded library (crash_points.c, compiled here) names each mutating
call of the process by its system call, the route it changes and how often
that name occurred before, whichever thread makes it: the apply's main thread
and the workers of its sync batches alike. For each writer the untouched apply
is run once to list its calls, and strace counts the same run's mutating
system calls, so a call that went around the library fails the test. Then, for
every listed call, a fresh repository is applied with the library killing the
process on entry to that call. The pending transaction (if any) is then resumed
or rolled back, and each time: recovery succeeds one way or the other (also for
a kill before the journal exists, which only a rollback can finish), the
repository outside ".corvane" is wholly the before-state or wholly the
after-state, a second recover changes nothing, and a new plan then applies to
the after-state.

Usage: crash_safety.py <corvane>
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

import flowlib
import journaled_writers
from journaled_writers import tree

BINARY = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
# The system calls that change files, as strace names them, and the name the
# kill-point library gives each (an open counts only when it may create).
MUTATING = {"write": "write", "writev": "writev", "pwrite64": "pwrite", "fsync": "fsync", "fdatasync": "fdatasync",
            "renameat": "renameat", "renameat2": "renameat2", "rename": "renameat", "unlinkat": "unlinkat",
            "unlink": "unlinkat", "rmdir": "unlinkat", "mkdirat": "mkdirat", "mkdir": "mkdirat", "fchmod": "fchmod",
            "fchmodat": "fchmodat", "ftruncate": "ftruncate", "linkat": "linkat", "symlinkat": "symlinkat",
            "flock": "flock", "openat": "openat-create", "open": "openat-create"}
LIBRARY = None


run = flowlib.command(BINARY)


def count_calls(writer, work):
    """Lists the kill points of one untouched apply and checks them against the
    mutating system calls strace counts in the same run."""
    root = os.path.realpath(os.path.join(work, "count"))
    os.mkdir(root)
    tx, ds = writer.plan(root)
    log = os.path.join(work, "points.log")
    trace = os.path.join(work, "trace.txt")
    env = dict(os.environ, LD_PRELOAD=LIBRARY, CRASH_POINTS_LOG=log, CRASH_POINTS_ROOT=root)
    subprocess.run(["strace", "-f", "-y", "-o", trace, "-e", "trace=" + ",".join(sorted(MUTATING)),
                    BINARY, *writer.apply_args(root, tx, ds)], capture_output=True, check=True, env=env)
    after = tree(root)
    points, threads = [], {}
    with open(log) as f:
        for line in f:
            tid, name, occurrence = line.rstrip("\n").split("\t")
            threads.setdefault(tid, len(threads))
            points.append((name, int(occurrence), threads[tid]))
    seen = {}
    with open(trace) as f:
        for line in f:
            m = re.match(r"\d+ +(\w+)\(", line)
            if not m or m.group(1) not in MUTATING or log in line:
                continue
            if m.group(1) in ("open", "openat") and not re.search(r"O_CREAT|O_TMPFILE", line):
                continue
            kind = MUTATING[m.group(1)]
            seen[kind] = seen.get(kind, 0) + 1
    listed = {}
    for name, _, _ in points:
        kind = name.split(" ", 1)[0]
        listed[kind] = listed.get(kind, 0) + 1
    if seen != listed:
        sys.exit(f"{writer.name}: mutating calls without a kill point: strace {seen}, kill points {listed}")
    return points, listed, after


def kill_point(writer, work, point, n, action, after):
    root = os.path.realpath(tempfile.mkdtemp(prefix="kill-", dir=work))
    try:
        tx, ds = writer.plan(root)
        env = dict(os.environ, LD_PRELOAD=LIBRARY, CRASH_POINTS_KILL=point, CRASH_POINTS_AT=str(n),
                   CRASH_POINTS_ROOT=root)
        killed = subprocess.run([BINARY, *writer.apply_args(root, tx, ds)], capture_output=True, env=env)
        problems = []
        if killed.returncode != -9:
            problems.append(f"the apply did not reach the kill point (exit {killed.returncode})")
        problems.extend(journaled_writers.recover_whole(writer, root, tx, action, after))
        return [f"{writer.name} {point}#{n} {action}: {p}" for p in problems]
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    global LIBRARY
    if shutil.which("strace") is None or shutil.which("cc") is None:
        print("crash safety: strace or cc is not installed")
        sys.exit(77)
    failures = []
    points = 0
    with tempfile.TemporaryDirectory(prefix="corvane-crash-") as work:
        LIBRARY = os.path.join(work, "crash_points.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", LIBRARY, os.path.join(HERE, "crash_points.c"), "-ldl",
                        "-lpthread"], check=True)
        for kind in journaled_writers.WRITERS:
            folder = os.path.join(work, kind.__name__)
            os.mkdir(folder)
            writer = kind(run, folder)
            listed, counts, after = count_calls(writer, folder)
            jobs = [(name, n, a) for name, n, _ in listed for a in ("resume", "rollback")]
            points += len(jobs)
            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
                for result in pool.map(lambda j: kill_point(writer, folder, *j, after), jobs):
                    failures.extend(result)
            workers = sum(1 for _, _, thread in listed if thread != 0)
            threads = len({thread for _, _, thread in listed})
            print(f"{writer.name}: {len(listed)} mutating calls in {threads} threads, {workers} of them in worker "
                  f"threads: {dict(sorted(counts.items()))}")
    if failures:
        print("\n".join(failures[:50]))
        sys.exit(1)
    print(f"crash safety: {points} kill points recovered to a whole state")


main()
