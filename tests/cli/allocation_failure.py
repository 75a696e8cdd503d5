#!/usr/bin/env python3
"""Fails the allocations of the end-to-end cases in turn.

A failed allocation is a fault of the machine: a command whose allocation fails
must end with its normal result (it did not need that block after all) or with
exit code 1, nothing on standard output and "out of memory" as the last line of
standard error (or, where a system call failed for want of memory, its
operation named with ": cannot allocate memory"), within its usual time: never
a signal, a hang, a verdict on its input, a part of its result or another
line. The lines before the last may be only the beginning of its normal
standard error and a library's own log line cut short. No file or folder may
be left in its working directory that neither the untouched run nor the
inputs have, and none may hold other bytes than one of the two. (The
journaled writers' own folder, ".corvane", is checked by
allocation_recovery.py.)

Each case runs under allocation_failure.c, once untouched to count its
allocations and once to trace them, and then once for each chosen n:

  commands  one case of every command that ends with exit 0 (the one of the
            most allocations, which reaches furthest into the command's work),
            with the n-th allocation failing alone and with every later one
            failing. n runs dense through the first allocations of main and
            through the first use of each library (RE2, ICU, OpenSSL, Boost,
            RapidJSON, and the program's own calls of malloc), found from the
            callers of each traced allocation in the executable's symbol
            table. Through the tables built before main (the same in every
            command) and through each library's first use from each other
            function of the program, each case takes its own share at a
            stride; the rest is sampled at an even spread.
  results   every case that writes to standard output, with each allocation
            made after its first byte failing alone: a result is shown whole
            or not at all.

In the test command both sample within a fixed count of runs (about three
minutes of processor time in all); --all tries every n of every command's case
and every allocation after the first byte of every case: the dense scan, which
takes hours of processor time and is run by hand. Cases named after the binary
are the only ones tried, whatever their exit code.

  allocation_failure.py <corvane binary> [--all] [--check commands|results] [case ...]
"""
import bisect
import concurrent.futures
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

import run_cases

HERE = os.path.dirname(os.path.abspath(__file__))

OUT_OF_MEMORY = b"out of memory"
CANNOT_ALLOCATE = b": cannot allocate memory"
# A library logs as "<file>:<line>: <text>" from its own sources; the expression
# library begins such a line while a walk it had begun is cut short, and the
# line may itself be cut where its allocation failed.
LIBRARY_LOG = re.compile(rb"^(\./)?(re2|util)/")
# The journaled writers' folder, whose state after an interrupted apply only a
# recovery judges.
CONTROL_FOLDER = ".corvane"

# The header of the record the preloaded library keeps (see allocation_failure.c).
RECORD_HEADER = 8
MADE, BEFORE_OUTPUT, BEFORE_MAIN, LOAD_BIAS, FRAMES = range(5)
# Room for the traces of this many allocations; a record file is sparse.
TRACE_CAPACITY = 1 << 21

# The sampling of the test command. A run costs about 7 ms of processor time;
# the two checks together stay within about 30,000 runs.
AFTER_MAIN = 24  # the first allocations of main, tried one by one in every case
BEFORE_MAIN_STRIDE = 20  # each case tries every 20th allocation before main, at its own offset
FIRST_USE = 12  # the first allocations of each library's first use, one by one
FIRST_USE_SPREAD = 8  # and this many more spread over the rest of that first use
CALLER_STRIDE = 12  # a library's first use from another function: every 12th allocation,
CALLER_SPAN = 160  # over at most this many
SPREAD = 24  # points at an even spread over the whole run
RESULT_RUNS = 2500  # allocations after a first byte of output, over all cases

# Each run may take this many times its untouched run, and at least this long.
TIME_FACTOR = 20
TIME_FLOOR = 10.0

LIBRARIES = ("RE2", "ICU", "OpenSSL", "Boost", "RapidJSON")


class Outcome:
    """One run: its exit code, standard output and error, how long it took,
    whether it was stopped at its time limit, and the record's header."""

    def __init__(self, proc, seconds, record, timed_out=False):
        self.returncode, self.stdout, self.stderr = proc.returncode, proc.stdout, proc.stderr
        self.seconds = seconds
        self.timed_out = timed_out
        self.record = record
        self.frames = None

    def result(self):
        return (self.returncode, self.stdout, self.stderr)


def build_library(lib_dir):
    library = os.path.join(lib_dir, "allocation_failure.so")
    subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", library, os.path.join(HERE, "allocation_failure.c"),
                    "-ldl"], check=True)
    return library


def run(binary, library, work, args, stdin, env, fail_at=0, later=False, trace=False, timeout=60.0, counted=True):
    """Runs the binary once under the library; returns its Outcome with the
    record's header (when `counted`) and, when traced, the return addresses of
    every allocation."""
    env = dict(env, LD_PRELOAD=library)
    if fail_at:
        env["CORVANE_FAIL_ALLOCATION"] = str(fail_at)
        if later:
            env["CORVANE_FAIL_LATER"] = "1"
    record = tempfile.TemporaryFile(prefix="corvane-alloc-record-") if counted or trace else None
    try:
        if record:
            size = RECORD_HEADER + (TRACE_CAPACITY * 12 if trace else 0)
            record.truncate(size * 8)
            env["CORVANE_ALLOCATION_RECORD"] = str(record.fileno())
        if trace:
            env["CORVANE_ALLOCATION_FRAMES"] = "1"
        start = time.monotonic()
        proc = subprocess.Popen([binary] + args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=work, env=env,
                                pass_fds=(record.fileno(),) if record else (), start_new_session=True)
        timed_out = False
        try:
            out, err = proc.communicate(stdin, timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(proc.pid, signal.SIGKILL)
            out, err = proc.communicate()
        seconds = time.monotonic() - start
        header, frames = (0,) * RECORD_HEADER, None
        if record:
            record.seek(0)
            header = struct.unpack("%dq" % RECORD_HEADER, record.read(RECORD_HEADER * 8))
            if trace and header[FRAMES]:
                count = min(header[MADE], TRACE_CAPACITY) * header[FRAMES]
                frames = struct.unpack("%dq" % count, record.read(count * 8))
    finally:
        if record:
            record.close()
    outcome = Outcome(subprocess.CompletedProcess(proc.args, proc.returncode, out, err), seconds, header, timed_out)
    outcome.frames = frames
    return outcome


def stderr_lines_allowed(stderr, normal_stderr):
    """Whether every line of `stderr` before its last is the normal standard
    error's line at that place or a library's log line."""
    lines = stderr.split(b"\n")[:-2]
    normal = normal_stderr.split(b"\n")
    for i, line in enumerate(lines):
        if LIBRARY_LOG.match(line):
            continue
        if i < len(normal) - 1 and normal[i] == line:
            continue
        return False
    return True


def problem(outcome, normal):
    """What is wrong with one run under a failing allocation; None when it is acceptable."""
    if outcome.timed_out:
        return "no end within %.0f s (a hang)" % outcome.seconds
    if outcome.returncode < 0:
        try:
            name = signal.Signals(-outcome.returncode).name
        except ValueError:
            name = "signal %d" % -outcome.returncode
        return "ended by %s" % name
    if outcome.result() == normal.result():
        return None
    if outcome.returncode != 1:
        return "exit %d" % outcome.returncode
    if outcome.stdout:
        return "exit 1 with %d bytes on standard output" % len(outcome.stdout)
    if not outcome.stderr.endswith(b"\n"):
        return "exit 1 without a last line \"out of memory\""
    last = outcome.stderr.split(b"\n")[-2]
    # A system call that fails for want of memory (ENOMEM) is named with its operation.
    if last != OUT_OF_MEMORY and not last.endswith(CANNOT_ALLOCATE):
        return "exit 1 without a last line \"out of memory\""
    if not stderr_lines_allowed(outcome.stderr, normal.stderr):
        return "exit 1 with other lines before \"out of memory\""
    return None


def snapshot(root):
    """Every entry below root: its kind and, for a file, its size and time of
    change (a link, its target): what tells that a run touched it."""
    entries = {}
    for base, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(base, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, root)
            if stat.S_ISLNK(st.st_mode):
                entries[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                entries[rel] = ("dir", None)
            elif stat.S_ISREG(st.st_mode):
                entries[rel] = ("file", (st.st_size, st.st_mtime_ns, st.st_ino))
            else:  # a named pipe or a socket of the case: never opened here
                entries[rel] = ("special", stat.S_IFMT(st.st_mode))
    return entries


def content(root, rel, entry):
    """What an entry holds, for comparing the entries of two runs."""
    if entry[0] != "file":
        return entry
    try:
        with open(os.path.join(root, rel), "rb") as f:
            return ("file", f.read())
    except OSError as e:
        return ("unreadable", str(e))


def outside_control(rel):
    return rel != CONTROL_FOLDER and not rel.startswith(CONTROL_FOLDER + os.sep)


def left_behind(root, state, before, after):
    """What a run left in its working directory `root` that neither the inputs
    (`before`) nor the untouched run (`after`, with contents) have: new names,
    and files holding other bytes than both."""
    found = []
    for rel, entry in sorted(state.items()):
        if not outside_control(rel) or entry == before.get(rel):
            continue
        if rel not in before and rel not in after:
            found.append("left %s" % rel)
        elif content(root, rel, entry) != after.get(rel):
            found.append("changed %s to neither its old nor its new content" % rel)
    return found


class Slot:
    """One case laid down in a folder of its own, laid down again whenever a run
    changed it, so that every run starts from the case's inputs."""

    def __init__(self, binary, library, case_dir, parent):
        self.binary, self.library, self.case_dir = binary, library, case_dir
        self.work = os.path.realpath(tempfile.mkdtemp(prefix="case-", dir=parent))
        self.lay_down()
        self.normal = self.run()
        state = snapshot(self.work)
        self.after = {rel: content(self.work, rel, entry) for rel, entry in state.items()}
        self.restore(state)

    def lay_down(self):
        for name in os.listdir(self.work):
            path = os.path.join(self.work, name)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        self.args, self.stdin, self.env = run_cases.lay_down_case(self.binary, self.case_dir, self.work)
        self.before = snapshot(self.work)

    def restore(self, state):
        if state != self.before:
            self.lay_down()

    def run(self, **kwargs):
        return run(self.binary, self.library, self.work, self.args, self.stdin, self.env, **kwargs)

    def timeout(self):
        return max(TIME_FLOOR, TIME_FACTOR * self.normal.seconds)

    def trial(self, n, later):
        """Fails the n-th allocation (and every later one); returns the problems found."""
        outcome = self.run(fail_at=n, later=later, timeout=self.timeout(), counted=False)
        state = snapshot(self.work)
        problems = []
        why = problem(outcome, self.normal)
        if why:
            problems.append("%s; stderr ends %r; stdout begins %r" % (why, outcome.stderr[-160:],
                                                                     outcome.stdout[:80]))
        problems.extend(left_behind(self.work, state, self.before, self.after))
        self.restore(state)
        return problems


class Symbols:
    """The executable's functions by address, each named with the library it
    belongs to."""

    def __init__(self, binary):
        listing = subprocess.run(["nm", "-C", "--defined-only", "-n", "-S", binary], capture_output=True,
                                 text=True, check=True).stdout
        self.starts, self.ends, self.owners = [], [], []
        for line in listing.splitlines():
            parts = line.split(" ", 3)
            if len(parts) < 4 or parts[2] not in "tTwWi":
                continue
            start, size = int(parts[0], 16), int(parts[1], 16)
            self.starts.append(start)
            self.ends.append(start + max(size, 1))
            self.owners.append(owner(parts[3]))

    def function(self, address):
        """The index of the function holding this address of the executable, or None."""
        i = bisect.bisect_right(self.starts, address) - 1
        return i if i >= 0 and address < self.ends[i] else None

    def owner(self, address):
        """The library of the function holding this address of the executable,
        "runtime" for the C++ library's, "" for the program's own, None outside it."""
        i = bisect.bisect_right(self.starts, address) - 1
        if i < 0 or address >= self.ends[i]:
            return None
        return self.owners[i]


def scope(name):
    """The outermost namespace of a demangled function name, or the name itself."""
    depth, plain = 0, []
    for ch in name.split("(")[0] if not name.startswith("operator") else name:
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth == 0:
            plain.append(ch)
    words = "".join(plain).strip().split(" ")
    return words[-1].split("::")[0] if words else ""


def owner(name):
    """The library a function of the executable belongs to, by its name:
    "runtime" for the C++ library and the compiler's, "" for the program."""
    top = scope(name)
    if top == "re2":
        return "RE2"
    if re.fullmatch(r"icu_\d+", top) or re.fullmatch(r"u[a-z0-9]*_\w+_\d{2,3}", name):
        return "ICU"
    if top == "boost":
        return "Boost"
    if top == "rapidjson":
        return "RapidJSON"
    if top in ("std", "__gnu_cxx", "__cxxabiv1") or name.startswith(("operator new", "_", "__")):
        return "runtime"
    if top == "corvane" or name in ("main",):
        return ""
    if "::" not in name and re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*(\.\w+)*", name):
        return "OpenSSL"  # the only C library linked into the executable besides ICU's
    return ""


def first_uses(outcome, symbols):
    """The first use of each library from each function of the program that
    calls into it, in a traced run: {(library, caller): (first allocation, last
    allocation of that use)}, where a use ends once 32 allocations in a row are
    not its own. The caller is the innermost function of the program outside
    the library, or None where the trace does not reach it; "program" marks the
    program's own calls of malloc."""
    frames, per = outcome.frames, outcome.record[FRAMES]
    bias = outcome.record[LOAD_BIAS]
    uses, last_seen, open_uses = {}, {}, set()
    for i in range(len(frames) // per):
        stack = [a - bias - 1 for a in frames[i * per:(i + 1) * per] if a]
        owners = [symbols.owner(a) for a in stack]
        at = next((j for j, o in enumerate(owners) if o in LIBRARIES), None)
        if at is not None:
            caller = next((symbols.function(a) for a, o in zip(stack[at:], owners[at:]) if o == ""), None)
            key = (owners[at], caller)
        elif owners and owners[0] == "":
            key = ("program", symbols.function(stack[0]))  # the program called malloc itself
        else:
            continue
        n = i + 1
        for k in [k for k in open_uses if n - last_seen[k] > 32]:
            open_uses.discard(k)
        if key not in uses:
            uses[key] = (n, n)
            open_uses.add(key)
        elif key in open_uses:
            uses[key] = (uses[key][0], n)
        last_seen[key] = n
    return uses


def libraries_first(uses):
    """{library: (first, last)} of each library's first use from anywhere."""
    first = {}
    for (library, _), span in sorted(uses.items(), key=lambda u: u[1]):
        first.setdefault(library, span)
    return first


def spread(low, high, count):
    """`count` points at an even spread over low..high."""
    if high < low or count <= 0:
        return set()
    width = high - low + 1
    return {low + i * width // count for i in range(min(count, width))}


def command_points(total, before_main, uses, index, sweep_all):
    """The allocations to fail in one command's case (see the module's comment)."""
    if sweep_all:
        return list(range(1, total + 1))
    points = set(range(1 + index % BEFORE_MAIN_STRIDE, before_main + 1, BEFORE_MAIN_STRIDE))
    points.update(range(before_main + 1, before_main + AFTER_MAIN + 1))
    first = libraries_first(uses)
    for start, last in first.values():
        points.update(range(max(1, start - 1), start + FIRST_USE))
        points.update(spread(start + FIRST_USE, last, FIRST_USE_SPREAD))
    # A library's first use from each other place of the program (an
    # expression compiled once on first use, a locale set up on first use) is
    # tried at a stride, each case at its own offset.
    for start, last in set(uses.values()) - set(first.values()):
        points.update(range(start + index % CALLER_STRIDE, min(last, start + CALLER_SPAN) + 1, CALLER_STRIDE))
    points.update(spread(1, total, SPREAD))
    return sorted(n for n in points if 1 <= n <= total)


def exits_zero(case_dir):
    return run_cases.read(os.path.join(case_dir, "exit"), b"0").strip() == b"0"


class Case:
    """A case's slots, one for each run going on at once, and the problems its runs found."""

    def __init__(self, binary, library, rel, parent):
        self.binary, self.library, self.rel, self.parent = binary, library, rel, parent
        self.lock = threading.Lock()
        self.slots = [Slot(binary, library, os.path.join(HERE, rel), parent)]
        self.free = list(self.slots)
        self.failures = []
        self.runs = 0

    def trial(self, n, later, what):
        with self.lock:
            slot = self.free.pop() if self.free else None
        if slot is None:
            slot = Slot(self.binary, self.library, os.path.join(HERE, self.rel), self.parent)
        problems = slot.trial(n, later)
        with self.lock:
            self.free.append(slot)
            self.runs += 1
            self.failures.extend("%s: allocation %d%s failing: %s" % (self.rel, n, what, p) for p in problems)


def prepare_command(binary, library, symbols, rel, index, parent, sweep_all):
    """Lays a command's case down and traces it; returns it with the
    allocations to fail and its first uses."""
    case = Case(binary, library, rel, parent)
    slot = case.slots[0]
    traced = slot.run(trace=True)
    total, before_main = slot.normal.record[MADE], slot.normal.record[BEFORE_MAIN]
    uses = first_uses(traced, symbols) if traced.frames else {}
    return case, command_points(total, before_main, uses, index, sweep_all), uses


def run_trials(pool, trials):
    """Runs (case, n, later, what) trials on the pool and waits for them all.
    The cases take turns, so that each needs few slots at once."""
    turns = {}
    for trial in trials:
        turns.setdefault(id(trial[0]), []).append(trial)
    order = sorted(((i, k) for k, queue in turns.items() for i in range(len(queue))))
    jobs = [pool.submit(turns[k][i][0].trial, *turns[k][i][1:]) for i, k in order]
    for job in jobs:
        job.result()


def survey(binary, library, cases, parent, pool):
    """The untouched run of every case: {rel: (exit, allocations, allocations before output or -1)}."""
    def one(case):
        rel, path = case
        with tempfile.TemporaryDirectory(dir=parent) as work:
            work = os.path.realpath(work)
            args, stdin, env = run_cases.lay_down_case(binary, path, work)
            outcome = run(binary, library, work, args, stdin, env)
        return rel, (outcome.returncode, outcome.record[MADE], outcome.record[BEFORE_OUTPUT])
    return dict(pool.map(one, cases))


def representative_cases(cases, counts):
    """One case of every command that ends with exit 0: the one of the most allocations."""
    chosen = {}
    for rel, path in cases:
        code, made, _ = counts[rel]
        if code != 0 or not exits_zero(path):
            continue
        command = rel.split(os.sep)[0]
        if command not in chosen or made > counts[chosen[command]][1]:
            chosen[command] = rel
    return [chosen[c] for c in sorted(chosen)]


def result_points(counts, sweep_all):
    """{case: allocations after its first byte of output to fail}: all of them,
    or past RESULT_RUNS in all an equal share of each case's, spread from its
    first to its last."""
    after = {rel: list(range(before + 1, made + 1)) for rel, (_, made, before) in counts.items()
             if before >= 0 and made > before}
    if sweep_all:
        return after
    total = sum(len(v) for v in after.values())
    if total <= RESULT_RUNS:
        return after
    # Every case gets its share; a case's share is spread over its allocations,
    # always taking the first after the byte and the last.
    share = max(2, RESULT_RUNS // max(1, len(after)))
    picked = {}
    for rel, points in after.items():
        if len(points) <= share:
            picked[rel] = points
        else:
            chosen = {points[0], points[-1]} | {points[i * len(points) // share] for i in range(share)}
            picked[rel] = sorted(chosen)
    return picked


def main():
    argv = sys.argv[1:]
    if not argv:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    binary = os.path.abspath(argv.pop(0))
    sweep_all = "--all" in argv
    argv = [a for a in argv if a != "--all"]
    checks = ("commands", "results")
    if "--check" in argv:
        at = argv.index("--check")
        checks = (argv[at + 1],)
        del argv[at:at + 2]
    if shutil.which("cc") is None or shutil.which("nm") is None:
        print("allocation failure: cc or nm is not installed")
        return 77
    cases = run_cases.find_cases(HERE, "")
    if argv:
        cases = [c for c in cases if c[0] in argv]
    workers = min(8, os.cpu_count() or 1)
    failed = 0
    with tempfile.TemporaryDirectory(prefix="corvane-alloc-") as parent, \
            concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        library = build_library(parent)
        counts = survey(binary, library, cases, parent, pool)
        if "commands" in checks:
            symbols = Symbols(binary)
            chosen = [rel for rel, _ in cases] if argv else representative_cases(cases, counts)
            prepared = list(pool.map(lambda c: prepare_command(binary, library, symbols, c[1], c[0], parent,
                                                               sweep_all), enumerate(chosen)))
            run_trials(pool, [(case, n, later, " and every later one" if later else "")
                              for case, points, _ in prepared for n in points for later in (False, True)])
            for case, points, uses in prepared:
                callers = {}
                for name, _ in uses:
                    callers[name] = callers.get(name, 0) + 1
                shown = ", ".join("%s %d-%d (%d callers)" % (name, first, last, callers[name])
                                  for name, (first, last) in sorted(libraries_first(uses).items(),
                                                                    key=lambda u: u[1]))
                normal = case.slots[0].normal.record
                print("%s: %d allocations (%d before main; first uses: %s), %d runs, %d failed" % (
                    case.rel, normal[MADE], normal[BEFORE_MAIN], shown or "none", case.runs, len(case.failures)))
                for f in case.failures[:20]:
                    print("    " + f)
                failed += len(case.failures)
        if "results" in checks:
            picked = result_points(counts, sweep_all)
            ordered = sorted(picked)
            prepared = dict(zip(ordered, pool.map(lambda rel: Case(binary, library, rel, parent), ordered)))
            run_trials(pool, [(prepared[rel], n, False, " (after the first byte of output)")
                              for rel in ordered for n in picked[rel]])
            torn = 0
            for rel in ordered:
                for f in prepared[rel].failures[:20]:
                    print("    " + f)
                torn += len(prepared[rel].failures)
            failed += torn
            writers = sum(1 for _, _, before in counts.values() if before >= 0)
            if not writers and not argv:
                print("results: no case's first byte of output was seen: the test proved nothing")
                failed += 1
            after = sum(made - before for _, made, before in counts.values() if before >= 0)
            print("results: %d cases write to standard output, %d allocations after a first byte, %d runs, "
                  "%d failed" % (writers, after,
                                 sum(len(p) for p in picked.values()), torn))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
