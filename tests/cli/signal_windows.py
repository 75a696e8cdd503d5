#!/usr/bin/env python3
"""Checks that a terminating signal at either edge of a registration leaves nothing behind.

  signal_windows.py <corvane binary>

A temporary file or folder is removed by a terminating signal only while its
name is on the removal list, so it must join the list before anything can
interrupt its making, and leave it only once it is gone. Each window is opened
by strace at one exact call, not left to a race:

- The clean-up of a failed write. A view published with --output below folders
  that do not exist yet fails its first write (ENOSPC, injected); then SIGINT is
  queued at each later call of the process in turn, the removal of the
  temporary among them. Every run must end by SIGINT and leave neither the
  temporary nor the folders made for it.
- A staged file made by a helper thread. The apply of a fresh adoption stages
  its objects from several threads; strace holds each helper thread's first
  openat, the one that makes its staged object, for half a second after the
  file exists and before the thread can register it. Once every object shows,
  the process gets SIGTERM. The held threads block it, so another thread takes
  it while their files are not yet registered (strace's own signal injection
  queues to the calling thread, so the signal is sent from here; a run whose
  signal came late, or whose helpers made no object, is made again). The process
  must end by SIGTERM and leave no staged object (the transaction is not yet
  ready, so none may be left for recover to find), and recover then rolls the
  transaction back.

Skips (exit 77) when strace is missing or cannot trace.
"""
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import flowlib

# How long strace holds a helper thread inside its window, in microseconds.
HOLD_US = 500000
STAGED = ".corvane/transactions/active/after-*.bin"
CALL = re.compile(r"^(\d+)\s+(\w+)\(")


def default_signals():
    # A job started in the background of a shell without job control starts
    # with SIGINT and SIGQUIT ignored, and the command keeps a signal it was
    # started with ignored: the command is started as from a terminal.
    for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(signo, signal.SIG_DFL)


def calls(trace):
    """Returns the calls of a trace as (thread, name, its occurrence in that thread), in order."""
    seen, out = {}, []
    with open(trace, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = CALL.match(line)
            if not m:
                continue
            key = (m.group(1), m.group(2))
            seen[key] = seen.get(key, 0) + 1
            out.append((m.group(1), m.group(2), seen[key], line))
    return out


def strace_works():
    if shutil.which("strace") is None:
        return False
    return subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode == 0


# ---------------------------------------------------------------------------
# The clean-up of a failed write


def tree_document():
    nodes = [{"nodeId": "cap.root", "nodeKind": "capability_spec", "label": "Root", "displayOrder": 1,
              "sourceRefs": [{"sourceRefId": "ref.root", "sourceRefKind": "source_id",
                              "sourceRole": "requirements", "sourceId": "SRC.root"}],
              "callerAnnotations": []}]
    return {"schemaVersion": 2, "treeId": "tree.small", "rootNodeId": "cap.root", "callerAnnotations": [],
            "nodes": nodes, "edges": [], "overlays": []}


def view(binary, work, strace_args):
    shutil.rmtree(os.path.join(work, "views"), ignore_errors=True)
    trace = os.path.join(work, "..", "view.trace")
    proc = subprocess.run(["strace", "-f", "-qq", "-o", trace] + strace_args +
                          [binary, "requirement-spec-tree-view", "--input", "tree.json", "--format", "html",
                           "--output", "views/deep/tree.html"], cwd=work, stdin=subprocess.DEVNULL,
                          capture_output=True, preexec_fn=default_signals, timeout=60)
    left = []
    if os.path.exists(os.path.join(work, "views")):
        for dirpath, dirnames, filenames in os.walk(os.path.join(work, "views")):
            left += [os.path.relpath(os.path.join(dirpath, n), work) for n in dirnames + filenames]
        left = left or ["views"]
    return proc.returncode, calls(trace), left


def failed_write_cases(binary, base, problems):
    work = os.path.join(base, "view")
    os.mkdir(work)
    with open(os.path.join(work, "tree.json"), "w") as f:
        json.dump(tree_document(), f)
    # The first write to the temporary, counted among the writes of its thread.
    _, trace, _ = view(binary, work, [])
    temp_fd, fail_at = None, None
    for thread, name, nth, line in trace:
        if name == "openat" and ".tessal-output-" in line:
            temp_fd = re.search(r"= (\d+)$", line.strip()).group(1)
        if name == "write" and temp_fd is not None and line.split("(", 1)[1].startswith(temp_fd + ","):
            fail_at = nth
            break
    if fail_at is None:
        problems.append("failed write: the view wrote no temporary")
        return 0
    fail = ["-e", "inject=write:error=ENOSPC:when=%d" % fail_at]
    code, trace, left = view(binary, work, fail)
    if code != 1 or left:
        problems.append("failed write: exit %d and %s left without a signal" % (code, left))
    failed = next(i for i, c in enumerate(trace) if c[1] == "write" and "(INJECTED)" in c[3])
    runs = 0
    for thread, name, nth, line in trace[failed + 1:]:
        # A write is the failed call's own rule; the signal is taken as the
        # process is ending at exit_group.
        if name in ("write", "exit_group"):
            continue
        runs += 1
        code, _, left = view(binary, work, fail + ["-e", "inject=%s:signal=SIGINT:when=%d" % (name, nth)])
        if code != -signal.SIGINT or left:
            problems.append("failed write, SIGINT at %s #%d (%s): exit %d, left %s" %
                            (name, nth, line.split(" ", 1)[1].strip()[:60], code, left or "nothing"))
    return runs


# ---------------------------------------------------------------------------
# A staged file made by a helper thread


def staged_attempt(binary, base):
    """Signals one apply while its helpers are held; returns its problems, or None when the signal missed the window."""
    problems = []
    root = os.path.join(base, "repo")
    shutil.rmtree(root, ignore_errors=True)
    os.mkdir(root)
    run = flowlib.command(binary)
    request, _ = flowlib.materialization_request(run, root)
    args = flowlib.apply_args(run, root, request)
    trace = os.path.join(base, "apply.trace")
    # Each thread's first openat is held: the main thread's is the loader's;
    # a helper thread's makes its staged object.
    proc = subprocess.Popen(["strace", "-f", "-qq", "-o", trace, "-e", "trace=openat",
                             "-e", "inject=openat:delay_exit=%d:when=1" % HOLD_US, binary] + args,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=default_signals)
    pattern = os.path.join(root, STAGED)
    deadline = time.monotonic() + 30
    while proc.poll() is None and len(glob.glob(pattern)) < 4 and time.monotonic() < deadline:
        time.sleep(0.0005)
    seen = time.monotonic()
    if proc.poll() is not None:
        return ["staged file: the apply ended (exit %d) before its objects showed" % proc.returncode]
    with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
        os.kill(int(f.read().split()[0]), signal.SIGTERM)
    late = time.monotonic() - seen > HOLD_US / 2e6
    proc.wait(timeout=60)
    trace_calls = calls(trace)
    main = trace_calls[0][0]
    # The window is open only where a helper thread made an object (and so was
    # held) and the signal came well within the hold.
    if late or not any(name == "openat" and "after-" in line and t != main for t, name, _, line in trace_calls):
        return None
    if proc.returncode != -signal.SIGTERM:
        problems.append("staged file: exit %d (want the signal %d)" % (proc.returncode, signal.SIGTERM))
    left = sorted(os.path.basename(p) for p in glob.glob(pattern))
    if left:
        problems.append("staged file: staged objects left: %s" % ", ".join(left))
    # What the signal left is a transaction the next recover rolls back.
    tx = args[args.index("--expect-transaction") + 1]
    code, out, err = run("adopt", "materialize", "recover", "--repo-root", root, "--transaction", tx,
                         "--action", "rollback")
    state = json.loads(out).get("transactionResult", {}).get("state") if code == 0 else None
    if state != "rolled_back" or os.listdir(root) != [".corvane"]:
        problems.append("staged file: recover gave exit %d, state %s, %s; the repository holds %s" %
                        (code, state, err.strip() or "no line", sorted(os.listdir(root))))
    return problems


def staged_case(binary, base, problems):
    # A loaded machine may start the helpers late or send the signal late: such
    # a run proves nothing and is made again.
    for _ in range(3):
        found = staged_attempt(binary, base)
        if found is not None:
            problems.extend(found)
            return
    problems.append("staged file: the signal missed the window in three runs")


def main():
    binary = os.path.abspath(sys.argv[1])
    if not strace_works():
        print("strace is missing or cannot trace: skipped")
        return 77
    problems = []
    base = tempfile.mkdtemp(prefix="corvane-signal-windows-")
    try:
        runs = failed_write_cases(binary, base, problems)
        staged_case(binary, base, problems)
    finally:
        shutil.rmtree(base)
    for problem in problems:
        print("FAIL " + problem)
    print("%d signals at a failed write's clean-up and 1 at a helper's staged file, %d problems" %
          (runs, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
