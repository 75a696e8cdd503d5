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

Out of file descriptors (RLIMIT_NOFILE, as `ulimit -n` sets it) every command
that reads files must give its normal result or stop with exit code 1 and one
line naming the failed call and its cause ("open requirement context source:
too many open files"), never a verdict on its input; where the limit makes the
line certain, it must be exactly that line.

The browser session of `view --serve` runs under address-space limits from the
floor up in half-MiB steps: it must stop before its URL with exit code 1 and one
line that names the failure, or, once it printed its URL, answer a request for
its page with the page or 503 (or stop with exit code 1 and one line, as a
failed allocation anywhere ends it); a
connection closed without an answer while the server is up, and an "internal
error", fail the test. With fewer descriptors than connections, every
connection past the limit is answered 503 at once.

The sanitizer build reserves far more address space than these limits allow,
so the test is registered for the other builds only.
"""
import os
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import time

import flowlib
import run_cases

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


# End-to-end cases whose inputs are laid down and run under descriptor limits
# from 4 (standard input, output and error, and one more) up, with the exact
# line expected where the limit makes it certain ({limit: line}).
DESCRIPTOR_LIMITS = range(4, 13)
DESCRIPTOR_CASES = [
    ("requirement-context-compose/main-road",
     {4: "open requirement context source: too many open files",
      5: "open requirement context source: too many open files"}),
    ("requirement-context-compose/input-from-stdin", {4: "open requirement context source: too many open files"}),
    ("repository-inventory/python-service", {4: "open repository root directory: too many open files"}),
    ("adopt-plan/python-service-fresh-text", {4: "open repository root directory: too many open files"}),
    ("status/control-invalid", {4: "open repository transaction directory: too many open files"}),
    ("next/control-invalid", {4: "open repository transaction directory: too many open files"}),
    ("adopt-materialize-recover/empty-active", {4: "open repository transaction directory: too many open files"}),
    ("adopt-materialize-recover/abandoned-preparation", {}),
    ("integration-check/fifo-skill-file",
     {4: "integration check operation failed: open selected file: open exact root file base: too many open files"}),
    ("requirement-spec-tree-view/output-html", {4: "open .: too many open files"}),
]
TOO_MANY_FILES = ": too many open files"
# The fixed line of a browser session that failed for a reason of the
# repository: a failure of the machine must not end in it.
SESSION_FAILED = "view could not complete the browser session; use next with the same --repo-root"
VIEW_STEPS_HALF_MIB = range(0, 65)
# Connections opened at once to a session with that many descriptors: more than
# it can hold, kept alive, so that the last ones find none left.
SERVE_DESCRIPTORS = 12
SERVE_CONNECTIONS = 14


def run(binary, args, cwd, limit=None, stdin=b"", env=None, descriptors=None):
    def limited():
        if limit:
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
        if descriptors:
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptors, descriptors))

    proc = subprocess.run([binary] + args, cwd=cwd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          preexec_fn=limited if limit or descriptors else None, timeout=120,
                          env=env or {"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    return proc.returncode, proc.stdout, proc.stderr.decode("utf-8", "backslashreplace")


def descriptor_limits(binary, root):
    """Runs DESCRIPTOR_CASES under each of DESCRIPTOR_LIMITS; returns the number of failed cases."""
    failed = 0
    for name, exact in DESCRIPTOR_CASES:
        problems = []
        ran_out = 0
        for limit in DESCRIPTOR_LIMITS:
            # Each run gets a fresh copy: a run that fails part way may have
            # changed the repository it was given.
            with tempfile.TemporaryDirectory(prefix="corvane-descriptors-") as work:
                work = os.path.realpath(work)
                args, stdin, env = run_cases.lay_down_case(binary, os.path.join(root, "tests", "cli", name), work)
                normal = run(binary, args, work, stdin=stdin, env=env)
            with tempfile.TemporaryDirectory(prefix="corvane-descriptors-") as work:
                work = os.path.realpath(work)
                args, stdin, env = run_cases.lay_down_case(binary, os.path.join(root, "tests", "cli", name), work)
                got = run(binary, args, work, stdin=stdin, env=env, descriptors=limit)
            code, stdout, stderr = got
            lines = stderr.splitlines()
            if limit in exact:
                if (code, stdout, stderr) != (1, b"", exact[limit] + "\n"):
                    problems.append("under %d descriptors: want exit 1 and %r, got %s" %
                                    (limit, exact[limit], describe(got)))
            elif got == normal:
                continue
            elif code == 1 and len(lines) == 1 and lines[0].endswith(TOO_MANY_FILES) and stderr.endswith("\n"):
                ran_out += 1
            else:
                problems.append("under %d descriptors: %s" % (limit, describe(got)))
        if not problems and not ran_out and not exact:
            problems.append("no limit was too little: the test proved nothing")
        for problem in problems:
            print("FAIL %s: %s" % (name, problem))
        print("%s: %d descriptor limits ran out" % (name, ran_out + len(exact)))
        failed += bool(problems)
    return failed


def first_line(stream, proc, seconds):
    """The first line the process writes to `stream` within `seconds`, or b"" once it ends."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.1)
        if ready:
            return stream.readline()
        if proc.poll() is not None:
            return b""
    return b""


def ask_for_page(url):
    """Requests the page at `url`; returns the status line, or None when the
    connection ended without an answer."""
    authority = url[len("http://"):].rstrip("/")
    host, port = authority.rsplit(":", 1)
    try:
        with socket.create_connection((host, int(port)), timeout=20) as sock:
            sock.sendall(b"GET / HTTP/1.1\r\nHost: " + authority.encode() + b"\r\nConnection: close\r\n\r\n")
            reply = b""
            while chunk := sock.recv(65536):
                reply += chunk
    except OSError:
        return None
    return reply.split(b"\r\n", 1)[0].decode("latin-1") if reply else None


def named_line(stderr):
    """True for standard error that is one diagnostic line naming a failure of
    the machine (after the expression library's own log lines, if any)."""
    lines = stderr.splitlines()
    if not stderr.endswith("\n") or not lines or not all(LIBRARY_LOG.match(line) for line in lines[:-1]):
        return False
    last = lines[-1]
    return last != SESSION_FAILED and not last.startswith("internal error")


def serve_under_limit(binary, repo, limit):
    """Runs one `view --serve` under `limit` bytes of address space; returns
    its outcome ("200", "503" or "stopped") and a problem, or None."""
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    proc = subprocess.Popen([binary, "view", "--repo-root", repo, "--serve"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limited,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    status = None
    problem = None
    try:
        line = first_line(proc.stdout, proc, 30)
        if line:
            status = ask_for_page(line.decode().split(": ", 1)[-1].strip())
            if status is None or status.split(" ")[1:2] not in (["200"], ["503"]):
                # A server that cannot go on stops with its line; give it a moment.
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    problem = "the page request got no answer (%r) while the server is up" % status
                status = None
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return "hung", "the session did not end"
    err = err.decode("utf-8", "backslashreplace")
    outcome = status.split(" ")[1] if status else "stopped"
    if problem is None and outcome == "stopped":
        # Stopped before its URL or after it (running out of memory ends the
        # process wherever it happens): nothing more on standard output.
        if proc.returncode != 1 or out != b"" or not named_line(err):
            problem = "stopped with exit %d, output %r, stderr %r" % (proc.returncode, out[:200], err[-300:])
    elif problem is None and not (proc.returncode == 0 and err == "" or proc.returncode == 1 and named_line(err)):
        problem = "after answering %s: exit %d, stderr %r" % (outcome, proc.returncode, err[-300:])
    return outcome, problem


def serve_out_of_descriptors(binary, repo):
    """Opens more kept-alive connections to `view --serve` than it has
    descriptors for; returns the problems: each must be answered at once, with
    the page or 503, never left waiting in the queue."""
    def limited():
        resource.setrlimit(resource.RLIMIT_NOFILE, (SERVE_DESCRIPTORS, SERVE_DESCRIPTORS))

    proc = subprocess.Popen([binary, "view", "--repo-root", repo, "--serve"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limited,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    problems = []
    statuses = []
    try:
        line = first_line(proc.stdout, proc, 30)
        if not line:
            proc.kill()
            return ["under %d descriptors the session did not start" % SERVE_DESCRIPTORS]
        authority = line.decode().split("http://", 1)[-1].strip().rstrip("/")
        host, port = authority.rsplit(":", 1)
        connections = []
        try:
            for _ in range(SERVE_CONNECTIONS):
                sock = socket.create_connection((host, int(port)), timeout=5)
                connections.append(sock)
                sock.sendall(b"GET / HTTP/1.1\r\nHost: " + authority.encode() + b"\r\n\r\n")
            for sock in connections:
                try:
                    statuses.append(sock.recv(64)[9:12].decode("latin-1") or "closed")
                except OSError as e:
                    statuses.append(type(e).__name__)
        finally:
            for sock in connections:
                sock.close()
        proc.send_signal(signal.SIGINT)
        _, err = proc.communicate(timeout=40)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return ["under %d descriptors the session did not end" % SERVE_DESCRIPTORS]
    if any(status not in ("200", "503") for status in statuses):
        problems.append("under %d descriptors: answers %s" % (SERVE_DESCRIPTORS, statuses))
    elif "503" not in statuses:
        problems.append("under %d descriptors every connection was served: the test proved nothing" %
                        SERVE_DESCRIPTORS)
    if proc.returncode != 0 or err:
        problems.append("under %d descriptors: exit %d, stderr %r" % (SERVE_DESCRIPTORS, proc.returncode, err[-300:]))
    return problems


def serve_limits(binary, floor):
    """Runs `view --serve` on an adopted repository from `floor` MiB up; returns 1 when it failed."""
    problems = []
    outcomes = {}
    with tempfile.TemporaryDirectory(prefix="corvane-view-memory-") as work:
        repo = os.path.join(work, "repo")
        os.makedirs(repo)
        runner = flowlib.command(binary)
        request, _ = flowlib.materialization_request(runner, repo)
        code, out, err = runner(*flowlib.apply_args(runner, repo, request))
        if code != 0:
            print("FAIL view --serve: the repository was not adopted: %s" % err)
            return 1
        problems += serve_out_of_descriptors(binary, repo)
        for step in VIEW_STEPS_HALF_MIB:
            limit = floor * MIB + step * MIB // 2
            outcome, problem = serve_under_limit(binary, repo, limit)
            outcomes[outcome] = outcomes.get(outcome, 0) + 1
            if problem:
                problems.append("under %.1f MiB: %s" % (limit / MIB, problem))
    if not problems and "200" not in outcomes:
        problems.append("no limit was enough to serve the page")
    if not problems and "stopped" not in outcomes:
        problems.append("no limit was too little: the test proved nothing")
    for problem in problems:
        print("FAIL view --serve %s" % problem)
    print("view --serve: %s" % ", ".join("%d %s" % (n, o) for o, n in sorted(outcomes.items())))
    return 1 if problems else 0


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
    failed_descriptors = descriptor_limits(binary, root)
    print("%d descriptor-limit cases, %d failed" % (len(DESCRIPTOR_CASES), failed_descriptors))
    failed_serve = serve_limits(binary, floor)
    return 1 if failed or failed_descriptors or failed_serve else 0


if __name__ == "__main__":
    sys.exit(main())
