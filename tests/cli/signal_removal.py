#!/usr/bin/env python3
"""Checks that a terminating signal part way through a write leaves nothing behind.

  signal_removal.py <corvane binary>

The spec tree view of a tree with long escaped labels is published with
--output below folders that do not exist yet. As soon as its temporary file
shows in the destination's folder, the process gets SIGINT, SIGTERM, SIGHUP or
SIGQUIT (a user's Ctrl-C, a cancelled CI job, a closed terminal): it must end by
that signal, and neither the temporary file nor the folders made for it may be
left; a destination that existed stays as it was.
"""
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

NODES = 400
LABEL = "<&" * 3500


def tree():
    nodes = [{"nodeId": "cap.root", "nodeKind": "capability_spec", "label": LABEL, "displayOrder": 1,
              "sourceRefs": [{"sourceRefId": "ref.root", "sourceRefKind": "source_id",
                              "sourceRole": "requirements", "sourceId": "SRC.root"}],
              "callerAnnotations": []}]
    edges = []
    for i in range(NODES):
        nodes.append({"nodeId": "mod.m%d" % i, "nodeKind": "module_spec", "label": LABEL, "displayOrder": i + 1,
                      "sourceRefs": [{"sourceRefId": "ref.m%d" % i, "sourceRefKind": "source_id",
                                      "sourceRole": "requirements", "sourceId": "SRC.m%d" % i}],
                      "callerAnnotations": []})
        edges.append({"parentNodeId": "cap.root", "childNodeId": "mod.m%d" % i})
    return {"schemaVersion": 2, "treeId": "tree.long", "rootNodeId": "cap.root", "callerAnnotations": [],
            "nodes": nodes, "edges": edges, "overlays": []}


def no_core():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    # A job started in the background of a shell without job control starts
    # with SIGINT and SIGQUIT ignored, and the command keeps a signal it was
    # started with ignored: the view is started as from a terminal.
    for signo in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(signo, signal.SIG_DFL)


def temporaries(folder):
    try:
        return [n for n in os.listdir(folder) if n.startswith(".tessal-output-")]
    except FileNotFoundError:
        return []


def signal_part_way(binary, work, target, signo):
    """Runs the view, signals it once its temporary shows; returns (exit, stderr)
    or None when the view ended before its temporary was seen."""
    folder = os.path.join(work, os.path.dirname(target))
    proc = subprocess.Popen([binary, "requirement-spec-tree-view", "--input", "tree.json", "--format", "html",
                             "--output", target], cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, preexec_fn=no_core,
                            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin")})
    while proc.poll() is None and not temporaries(folder):
        time.sleep(0.0005)
    if proc.poll() is not None:
        proc.communicate()
        return None
    proc.send_signal(signo)
    _, err = proc.communicate(timeout=120)
    return proc.returncode, err.decode("utf-8", "backslashreplace")


def main():
    binary = os.path.abspath(sys.argv[1])
    old = b"the old view\n"
    # (name, signal, whether the destination exists before)
    cases = [("SIGINT", signal.SIGINT, False), ("SIGTERM", signal.SIGTERM, False),
             ("SIGHUP", signal.SIGHUP, False), ("SIGQUIT", signal.SIGQUIT, False),
             ("SIGTERM over an existing view", signal.SIGTERM, True)]
    failed = 0
    document = json.dumps(tree())
    for name, signo, prior in cases:
        work = tempfile.mkdtemp(prefix="corvane-signal-")
        try:
            with open(os.path.join(work, "tree.json"), "w") as f:
                f.write(document)
            target = "views/deep/tree.html"
            if prior:
                os.makedirs(os.path.join(work, "views", "deep"))
                with open(os.path.join(work, target), "wb") as f:
                    f.write(old)
            outcome = signal_part_way(binary, work, target, signo)
            problems = []
            if outcome is None:
                problems.append("the view ended before its temporary file was seen")
            else:
                code, err = outcome
                if code != -signo or err:
                    problems.append("exit %d, stderr %r (want the signal %d, no line)" % (code, err, signo))
            left = temporaries(os.path.join(work, "views", "deep"))
            if left:
                problems.append("temporary files left: %s" % ", ".join(left))
            if prior:
                with open(os.path.join(work, target), "rb") as f:
                    if f.read() != old:
                        problems.append("the destination changed")
            elif os.path.exists(os.path.join(work, "views")):
                problems.append("the folders made for the view are left")
            for problem in problems:
                print("FAIL %s: %s" % (name, problem))
            failed += bool(problems)
        finally:
            shutil.rmtree(work)
    print("%d signal cases, %d failed" % (len(cases), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
