#!/usr/bin/env python3
"""Checks that running out of memory ends a command in one line, never in a verdict.

  memory_limit.py <corvane binary> <project root>

Each command runs on a valid input of a few MiB (laid down by the growth shapes
of bench/growth), first without a limit for its normal result, then under
address-space limits (RLIMIT_AS, as `ulimit -v` sets it) from far too little to
enough. Every limited run must either give the normal result (the same exit
code, standard output and standard error) or fail with exit code 1 and "out of
memory" as the last line on standard error. Its standard output may hold no
more than a beginning of the normal output (a result is streamed in pieces once
it is checked whole, and a piece may fail to be built), and the only line that
may come before its last one is the expression library's own log of a walk cut
short ("re2/walker-inl.h:149: Stack not empty."), which the library writes while
the failed allocation passes through it. The top limit must be enough,
and some limit too little, or the run proved nothing.

The sanitizer build reserves far more address space than these limits allow,
so the test is registered for the other builds only.
"""
import os
import re
import resource
import subprocess
import sys
import tempfile

MIB = 1 << 20
# Below some limit the process cannot even be loaded (its segments do not fit,
# and the loader or the kernel ends it before the program runs): the limits
# start at the lowest one under which `--help` runs, and go up from there every
# MiB for 4 MiB, where start-up and admission run out, then every 4 MiB for 160
# MiB (valid inputs of a few MiB once got verdicts 8 to 56 MiB above that
# floor), then in a few steps to a limit that is plainly enough.
FLOOR_PROBE_MIB = range(8, 513)
STEPS_MIB = [0, 1, 2, 3] + list(range(4, 161, 4))
ENOUGH_MIB = [256, 384, 1024]
OUT_OF_MEMORY = "out of memory"
# The expression library logs as "<file>:<line>: <text>" from its own sources.
LIBRARY_LOG = re.compile(r"^(\./)?(re2|util)/[\w./-]+:\d+: ")

# (growth shape, size): inputs of about 2 to 6 MiB; the last one compiles
# expressions from its input (a package name pattern, a requirement id pattern).
SHAPES = [
    ("requirement-context-slice/requirements-x-requirement-ids", 16384),
    ("requirement-proof-source-set/contract-bindings-x-surfaces", 4096),
    ("requirement-traceability-graph/requirements-x-relations", 6144),
    ("repo-profile-admission/substring-globs-x-tracked-files", 8000),
]


def run(binary, args, cwd, limit=None):
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    proc = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=limited if limit else None, timeout=120,
                          env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "backslashreplace")


def out_of_memory(result, normal):
    """True when the run ended as a failed allocation must end."""
    code, stdout, stderr = result
    lines = stderr.splitlines()
    if code != 1 or not normal[1].startswith(stdout) or not stderr.endswith("\n"):
        return False
    if not lines or lines[-1] != OUT_OF_MEMORY:
        return False
    return all(LIBRARY_LOG.match(line) for line in lines[:-1])


def describe(result):
    code, stdout, stderr = result
    return "exit %d, %d bytes of output, stderr %r" % (code, len(stdout), stderr[-300:])


def load_floor(binary, cwd):
    """The lowest probed limit in MiB under which the program runs at all."""
    for mib in FLOOR_PROBE_MIB:
        if run(binary, ["--help"], cwd, mib * MIB)[0] == 0:
            return mib
    raise SystemExit("corvane --help does not run under %d MiB" % FLOOR_PROBE_MIB[-1])


def main():
    binary = os.path.abspath(sys.argv[1])
    root = os.path.abspath(sys.argv[2])
    floor = load_floor(binary, root)
    limits = [floor + step for step in STEPS_MIB]
    limits += [mib for mib in ENOUGH_MIB if mib > limits[-1]]
    print("the program runs from %d MiB of address space on; limits from %d to %d MiB" % (floor, floor, limits[-1]))
    sys.path.insert(0, os.path.join(root, "bench", "growth"))
    import shapes as shapelib
    known = {s.name: s for s in shapelib.generated_shapes(root, binary)}
    failed = 0
    with tempfile.TemporaryDirectory(prefix="corvane-memory-") as work:
        for name, size in SHAPES:
            folder = os.path.join(work, name.replace("/", "-"))
            os.makedirs(folder)
            # Generators run from the project's root, as bench/growth/run runs them.
            here = os.getcwd()
            os.chdir(root)
            try:
                laid = known[name].make(folder, size)
            finally:
                os.chdir(here)
            normal = run(binary, laid.args, laid.cwd)
            problems = []
            if normal[0] != 0 and not normal[1]:
                problems.append("the input is not admitted without a limit: " + describe(normal))
            ran_out = succeeded = 0
            for mib in limits:
                got = run(binary, laid.args, laid.cwd, mib * MIB)
                if got == normal:
                    succeeded += 1
                elif out_of_memory(got, normal):
                    ran_out += 1
                else:
                    problems.append("under %d MiB: %s" % (mib, describe(got)))
            if not problems and got != normal:
                problems.append("%d MiB is not enough: the top limit must let the command finish" % limits[-1])
            if not problems and not ran_out:
                problems.append("no limit was too little: the test proved nothing")
            for problem in problems:
                print("FAIL %s (%.1f MiB input): %s" % (name, laid.nbytes / MIB, problem))
            print("%s: %.1f MiB input, %d limits ran out of memory, %d finished" %
                  (name, laid.nbytes / MIB, ran_out, succeeded))
            failed += bool(problems)
    print("%d memory-limit inputs, %d failed" % (len(SHAPES), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
