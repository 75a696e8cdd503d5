"""What the scripted end-to-end tests share: running the binary, recording
failures, and the steps of adopting a fresh repository.

Each step takes a `run(*args)`, as `command` returns, which runs the binary under
test and returns its exit code, standard output and standard error.
"""
import json
import os
import subprocess


def command(binary):
    """Returns run(*args, stdin=None): the binary's exit code, standard output and
    standard error for those arguments and that standard input."""
    def run(*args, stdin=None):
        proc = subprocess.run([binary, *args], input=stdin, capture_output=True)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()
    return run


def checker(failures):
    """Returns check(name, condition, detail): records a failure line when the condition is false."""
    def check(name, condition, detail=""):
        if not condition:
            failures.append(f"{name}: {detail}")
    return check


def materialization_request(run, root):
    """Writes the materialization request of a fresh adoption of `root` beside it.

    The request is the example of `adopt materialize plan --help` with the
    repository's own adoption plan; returns its path and its value.
    """
    code, guide, _ = run("adopt", "materialize", "plan", "--help")
    assert code == 0
    start = guide.index("```json\n") + len("```json\n")
    request = json.loads(guide[start:guide.index("  ```\n", start)])
    code, out, err = run("adopt", "plan", "--repo-root", root, "--mode", "fresh", "--format", "json")
    assert code == 0, err
    request["sourcePlan"] = json.loads(out)
    path = os.path.join(root, "..", "request.json")
    with open(path, "w") as f:
        json.dump(request, f)
    return path, request


def apply_args(run, root, request_path):
    """Plans the request and returns the arguments of the apply that the plan allows."""
    code, out, err = run("adopt", "materialize", "plan", "--input", request_path, "--repo-root", root)
    assert code == 0, err
    tx = json.loads(out)["transaction"]
    return ["adopt", "materialize", "apply", "--input", request_path, "--repo-root", root,
            "--expect-transaction", tx["transactionId"], "--expect-desired-state", tx["desiredStateId"]]
