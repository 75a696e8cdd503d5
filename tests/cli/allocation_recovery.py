#!/usr/bin/env python3
"""Fails allocations of `adopt materialize apply` and `integration apply` and
checks that recovery leaves a whole state.

Running out of memory ends the process as a kill would, so the journal must
carry an apply ended there as it carries one killed (crash_safety.py). For
each writer an untouched apply of a fresh repository is counted under
allocation_failure.c; then, at points spread evenly through its allocations
(every one with --all), a fresh repository is planned and applied with that
allocation failing, alone and with every later one. The apply must end with
its normal result or in the one line of a failed allocation (as
allocation_failure.py judges it) and leave no file outside ".corvane" that
neither the before-state nor the after-state has. The pending transaction, if
any, is then resumed or rolled back (each point tries one action alone and the
other with every later allocation failing): the repository is wholly the
before-state or wholly the after-state, a second recover changes nothing, a
new plan applies, and no publication's temporary is left anywhere.

  allocation_recovery.py <corvane binary> [--all]
"""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

import allocation_failure
import flowlib
import journaled_writers

POINTS = 80  # allocations of each apply tried in the test command


DIGEST = re.compile(rb"sha256:[0-9a-f]{64}")


class Normalised:
    """A run's result with the repository's path and every digest (the
    transaction's, the receipt's: each names the repository) written as
    placeholders, so that runs on different repositories compare."""

    def __init__(self, outcome, root):
        def placeholders(data):
            return DIGEST.sub(b"{digest}", data.replace(root.encode(), b"{root}"))
        self.returncode = outcome.returncode
        self.stdout = placeholders(outcome.stdout)
        self.stderr = placeholders(outcome.stderr)
        self.timed_out = outcome.timed_out
        self.seconds = outcome.seconds

    def result(self):
        return (self.returncode, self.stdout, self.stderr)


def failed_apply(binary, library, writer, work, n, later, action, normal, after):
    root = os.path.realpath(tempfile.mkdtemp(prefix="apply-", dir=work))
    mode = " and every later one" if later else ""
    try:
        tx, ds = writer.plan(root)
        outcome = allocation_failure.run(binary, library, root, writer.apply_args(root, tx, ds), b"",
                                         dict(os.environ), fail_at=n, later=later,
                                         timeout=max(allocation_failure.TIME_FLOOR,
                                                     allocation_failure.TIME_FACTOR * normal.seconds))
        problems = []
        why = allocation_failure.problem(Normalised(outcome, root), normal)
        if why:
            problems.append("%s; stderr ends %r" % (why, outcome.stderr[-160:]))
        left = sorted(set(journaled_writers.tree(root)) - set(after))
        if left:
            problems.append("left outside the journal: %s" % left)
        pending = writer.pending(root) is not None
        problems.extend(journaled_writers.recover_whole(writer, root, tx, action, after))
        staged = [os.path.relpath(os.path.join(base, name), root) for base, _, names in os.walk(root)
                  for name in names if name.endswith(".tmp")]
        if staged:
            problems.append("temporaries left after recovery: %s" % sorted(staged))
        return pending, ["%s: allocation %d%s failing, then %s: %s" % (writer.name, n, mode, action, p)
                         for p in problems]
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    argv = sys.argv[1:]
    if not argv:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[0])
    sweep_all = "--all" in argv[1:]
    if shutil.which("cc") is None:
        print("allocation recovery: cc is not installed")
        return 77
    run = flowlib.command(binary)
    failures = []
    with tempfile.TemporaryDirectory(prefix="corvane-alloc-recovery-") as work, \
            concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        library = allocation_failure.build_library(work)
        for kind in journaled_writers.WRITERS:
            folder = os.path.join(work, kind.__name__)
            os.mkdir(folder)
            writer = kind(run, folder)
            root = os.path.realpath(os.path.join(folder, "untouched"))
            os.mkdir(root)
            tx, ds = writer.plan(root)
            untouched = allocation_failure.run(binary, library, root, writer.apply_args(root, tx, ds), b"",
                                               dict(os.environ))
            if untouched.returncode != 0:
                sys.exit("%s: the untouched apply failed: %r" % (writer.name, untouched.stderr))
            normal = Normalised(untouched, root)
            after = journaled_writers.tree(root)
            total = untouched.record[allocation_failure.MADE]
            points = range(1, total + 1) if sweep_all else sorted(allocation_failure.spread(1, total, POINTS))
            jobs = [(n, later, ("resume", "rollback")[(i + later) % 2])
                    for i, n in enumerate(points) for later in (False, True)]
            recovered = 0
            for pending, problems in pool.map(lambda j: failed_apply(binary, library, writer, folder, *j, normal,
                                                                     after), jobs):
                recovered += pending
                failures.extend(problems)
            print("%s: %d allocations, %d failed applies, %d of them left a transaction to recover" % (
                writer.name, total, len(jobs), recovered))
            if not recovered:
                failures.append("%s: no failed apply left a transaction to recover: the test proved nothing" %
                                writer.name)
    for f in failures[:50]:
        print(f)
    print("allocation recovery: %d problems" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
