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
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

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


def run(*args):
    proc = subprocess.run([BINARY, *args], capture_output=True)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def tree(root):
    files = {}
    for base, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if os.path.relpath(os.path.join(base, d), root) != ".corvane"]
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class Materialize:
    name = "adopt materialize apply"

    def __init__(self, work):
        code, guide, _ = run("adopt", "materialize", "plan", "--help")
        start = guide.index("```json\n") + len("```json\n")
        request = json.loads(guide[start:guide.index("  ```\n", start)])
        empty = os.path.join(work, "empty")
        os.mkdir(empty)
        code, out, err = run("adopt", "plan", "--repo-root", empty, "--mode", "fresh", "--format", "json")
        assert code == 0, err
        request["sourcePlan"] = json.loads(out)
        self.request = os.path.join(work, "request.json")
        with open(self.request, "w") as f:
            json.dump(request, f)

    def plan(self, root):
        code, out, err = run("adopt", "materialize", "plan", "--input", self.request, "--repo-root", root)
        assert code == 0, err
        tx = json.loads(out)["transaction"]
        return tx["transactionId"], tx["desiredStateId"]

    def apply_args(self, root, tx, ds):
        return ["adopt", "materialize", "apply", "--input", self.request, "--repo-root", root,
                "--expect-transaction", tx, "--expect-desired-state", ds]

    def pending(self, root):
        bogus = "sha256:" + "0" * 64
        code, out, _ = run(*self.apply_args(root, bogus, bogus))
        receipt = json.loads(out) if out else {}
        if receipt.get("state") == "recovery_required":
            return receipt["transactionResult"]["transactionId"] or ""
        return None

    def recover(self, root, tx, action):
        return run("adopt", "materialize", "recover", "--repo-root", root, "--transaction", tx, "--action", action)


class Integration:
    name = "integration apply"

    def __init__(self, work):
        pass

    def plan(self, root):
        code, out, err = run("integration", "plan", "--tool", "claude", "--operation", "install", "--repo-root", root)
        assert code == 0, err + out
        tx = json.loads(out)["transaction"]
        return tx["transactionId"], tx["desiredStateId"]

    def apply_args(self, root, tx, ds):
        return ["integration", "apply", "--tool", "claude", "--operation", "install", "--repo-root", root,
                "--expect-transaction", tx, "--expect-desired-state", ds]

    def pending(self, root):
        _, out, _ = run("integration", "plan", "--tool", "claude", "--operation", "install", "--repo-root", root)
        plan = json.loads(out)
        return (plan["recoveryTransactionId"] or "") if plan["state"] == "recovery_required" else None

    def recover(self, root, tx, action):
        return run("integration", "recover", "--repo-root", root, "--transaction", tx, "--action", action)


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


def removed_unnamed(out):
    """Whether a recover answer is the removal of an abandoned preparation."""
    try:
        result = json.loads(out)["transactionResult"]
    except (ValueError, KeyError, TypeError):
        return False
    return result["failureClass"] == "invalid_journal" and result["transactionId"] is None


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
        pending = writer.pending(root)
        # A pending transaction whose id the control folder does not name yet is
        # the one this apply started.
        if pending == "":
            pending = tx
        if pending:
            # A transaction killed while preparing cannot be resumed and one that
            # committed cannot be rolled back: the other action must finish it.
            code, out, err = writer.recover(root, pending, action)
            if code != 0 and not removed_unnamed(out):
                other = "rollback" if action == "resume" else "resume"
                code, out, err = writer.recover(root, pending, other)
            if removed_unnamed(out):
                # A kill before the journal existed leaves an active folder that
                # names no transaction: its rollback removes it and answers
                # without an identity; nothing may be pending after it.
                if writer.pending(root) is not None:
                    problems.append(f"abandoned preparation still pending: {out}")
                pending = None
            elif code != 0:
                problems.append(f"recover failed both ways: {out}{err}")
        state = tree(root)
        if state not in ({}, after):
            problems.append(f"mixed state after recovery: {sorted(state)}")
        writer.recover(root, pending, action) if pending else None
        if tree(root) != state:
            problems.append("second recover changed the repository")
        try:
            tx, ds = writer.plan(root)
        except AssertionError as e:
            return [f"{writer.name} {point}#{n} {action}: replanning failed: {e}"] + problems
        code, out, err = run(*writer.apply_args(root, tx, ds))
        if code != 0 or tree(root) != after:
            problems.append(f"new plan did not apply: {out}{err}")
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
        for kind in (Materialize, Integration):
            folder = os.path.join(work, kind.__name__)
            os.mkdir(folder)
            writer = kind(folder)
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
