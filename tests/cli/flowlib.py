"""Steps the scripted end-to-end tests share: adopting a fresh repository.

Each function takes the script's own `run(*args)`, which runs the binary under
test and returns its exit code, standard output and standard error.
"""
import json
import os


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
