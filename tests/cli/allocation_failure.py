#!/usr/bin/env python3
"""Fails the allocations of a few end-to-end cases in turn.

A failed allocation is a fault of the machine: a command whose allocation fails
must end with its normal result (it did not need that block after all) or with
exit code 1 and "out of memory" as the last line of standard error, alone on
its line (or, where a system call failed for want of memory, its operation
named with "cannot allocate memory"), never with a signal, an abort, a verdict
on its input or another line. Each case runs under allocation_failure.c, first
to count its allocations, then once for each chosen n: with only the n-th
allocation failing, and with the n-th and every later one failing. The
allocations of the first set-up of each library are all tried, the rest at an
even spread, so that the run stays within seconds; --all tries every one.

  allocation_failure.py <corvane binary> [--all] [case ...]
"""
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

import run_cases

HERE = os.path.dirname(os.path.abspath(__file__))

# The cases, each with the range of allocations tried one by one (the rest are
# tried at an even spread of SPREAD). Up to about the 300th, the allocations
# are those of the tables built before main, the same in every command. The
# commands take the first digest of the process early (repository-inventory,
# at about the 750th allocation), compile the fixed expressions of a
# diagnostic and build their first automata (a refused flag: the expression
# library's once-only set-up begins at about the 690th), route an agent's task
# through the same, and read and write JSON documents and pages.
CASES = [
    ("repository-inventory/node-workspace", range(1, 1001)),
    ("json-layout/bad-value", range(250, 1001)),
    ("agent-route/routed-full", range(0)),
    ("requirement-spec-tree-view/html", range(0)),
]
SPREAD = 300


def prepared(case_dir, work):
    """Lays the case's inputs down in `work`; returns (argv tail, stdin, env)."""
    if run_cases.input_path(run_cases.input_chain(case_dir), "setup") or os.path.exists(os.path.join(case_dir, "patch")):
        raise ValueError("%s: cases with a setup script or a patch are not supported here" % case_dir)
    return run_cases.lay_down_case(None, case_dir, work)


def run(binary, library, work, args, stdin, env, fail_at=0, later=False, count=False):
    env = dict(env, LD_PRELOAD=library)
    if fail_at:
        env["CORVANE_FAIL_ALLOCATION"] = str(fail_at)
        if later:
            env["CORVANE_FAIL_LATER"] = "1"
    read_end = write_end = None
    if count:
        read_end, write_end = os.pipe()
        env["CORVANE_ALLOCATION_COUNT"] = str(write_end)
    try:
        proc = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=work, env=env, timeout=60,
                              pass_fds=(write_end,) if count else ())
    finally:
        if count:
            os.close(write_end)
    if count:
        with os.fdopen(read_end, "rb") as f:
            proc.allocations = int(f.read() or b"0")
    return proc


def problem(proc, normal):
    """What is wrong with one failed run; None when it is acceptable."""
    if (proc.returncode, proc.stdout, proc.stderr) == normal:
        return None
    if proc.returncode != 1:
        return "exit %d" % proc.returncode
    last = proc.stderr.split(b"\n")[-2] if proc.stderr.endswith(b"\n") else None
    # A system call that fails for want of memory (ENOMEM) is named with its operation.
    if last != b"out of memory" and not (last or b"").endswith(b": cannot allocate memory"):
        return "exit 1 without a last line \"out of memory\""
    return None


def check_case(binary, library, rel, one_by_one, sweep_all):
    with tempfile.TemporaryDirectory(prefix="corvane-alloc-") as template:
        template = os.path.realpath(template)
        args, stdin, env = prepared(os.path.join(HERE, rel), template)
        first = run(binary, library, template, args, stdin, env, count=True)
        normal = (first.returncode, first.stdout, first.stderr)
        total = first.allocations
        if sweep_all:
            points = list(range(1, total + 1))
        else:
            points = {n for n in one_by_one if n <= total}
            points.update(1 + i * total // SPREAD for i in range(min(SPREAD, total)))
            points = sorted(points)
        trials = [(n, later) for n in points for later in (False, True)]

        def trial(t):
            # The commands chosen write nothing beside their inputs, so every run shares them.
            n, later = t
            proc = run(binary, library, template, args, stdin, env, fail_at=n, later=later)
            return t, proc, problem(proc, normal)

        failures = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            for (n, later), proc, why in pool.map(trial, trials):
                if why:
                    failures.append("%s: allocation %d%s failing: %s; stderr ends %r" % (
                        rel, n, " and every later one" if later else "", why, proc.stderr[-160:]))
        return total, len(trials), failures


def main():
    argv = sys.argv[1:]
    if not argv:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    binary = os.path.abspath(argv.pop(0))
    sweep_all = "--all" in argv
    cases = [(a, range(0)) for a in argv if a != "--all"] or CASES
    if shutil.which("cc") is None:
        print("allocation failure: cc is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="corvane-alloc-lib-") as lib_dir:
        library = os.path.join(lib_dir, "allocation_failure.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, os.path.join(HERE, "allocation_failure.c")],
                       check=True)
        failed = 0
        for rel, one_by_one in cases:
            total, tried, failures = check_case(binary, library, rel, one_by_one, sweep_all)
            print("%s: %d allocations, %d runs, %d failed" % (rel, total, tried, len(failures)))
            for f in failures[:20]:
                print("    " + f)
            failed += len(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
