"""The two journaled writers as the failure tests drive them, and the check that
an interrupted apply recovers to a whole state.

Each writer plans a change of a fresh repository, applies it, finds a pending
transaction and recovers it. Its steps take a `run(*args)` as flowlib.command
returns: the binary's exit code, standard output and standard error.
"""
import json
import os


def tree(root):
    """The files of the repository outside its control folder, with their bytes."""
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

    def __init__(self, run, work):
        self.run = run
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
        code, out, err = self.run("adopt", "materialize", "plan", "--input", self.request, "--repo-root", root)
        assert code == 0, err
        tx = json.loads(out)["transaction"]
        return tx["transactionId"], tx["desiredStateId"]

    def apply_args(self, root, tx, ds):
        return ["adopt", "materialize", "apply", "--input", self.request, "--repo-root", root,
                "--expect-transaction", tx, "--expect-desired-state", ds]

    def pending(self, root):
        bogus = "sha256:" + "0" * 64
        code, out, _ = self.run(*self.apply_args(root, bogus, bogus))
        receipt = json.loads(out) if out else {}
        if receipt.get("state") == "recovery_required":
            return receipt["transactionResult"]["transactionId"] or ""
        return None

    def recover(self, root, tx, action):
        return self.run("adopt", "materialize", "recover", "--repo-root", root, "--transaction", tx,
                        "--action", action)


class Integration:
    name = "integration apply"

    def __init__(self, run, work):
        self.run = run

    def plan(self, root):
        code, out, err = self.run("integration", "plan", "--tool", "claude", "--operation", "install",
                                  "--repo-root", root)
        assert code == 0, err + out
        tx = json.loads(out)["transaction"]
        return tx["transactionId"], tx["desiredStateId"]

    def apply_args(self, root, tx, ds):
        return ["integration", "apply", "--tool", "claude", "--operation", "install", "--repo-root", root,
                "--expect-transaction", tx, "--expect-desired-state", ds]

    def pending(self, root):
        _, out, _ = self.run("integration", "plan", "--tool", "claude", "--operation", "install", "--repo-root", root)
        plan = json.loads(out)
        return (plan["recoveryTransactionId"] or "") if plan["state"] == "recovery_required" else None

    def recover(self, root, tx, action):
        return self.run("integration", "recover", "--repo-root", root, "--transaction", tx, "--action", action)


WRITERS = (Materialize, Integration)


def removed_unnamed(out):
    """Whether a recover answer is the removal of an abandoned preparation."""
    try:
        result = json.loads(out)["transactionResult"]
    except (ValueError, KeyError, TypeError):
        return False
    return result["failureClass"] == "invalid_journal" and result["transactionId"] is None


def recover_whole(writer, root, tx, action, after):
    """Recovers whatever an interrupted apply of transaction `tx` left in `root`,
    starting with `action`; returns the problems found: recovery must succeed one
    way or the other (also for an apply ended before the journal existed, which
    only a rollback can finish), the repository outside ".corvane" must be wholly
    the before-state (empty) or wholly `after`, a second recover must change
    nothing, and a new plan must then apply to `after`."""
    problems = []
    pending = writer.pending(root)
    # A pending transaction whose id the control folder does not name yet is
    # the one the interrupted apply started.
    if pending == "":
        pending = tx
    if pending:
        # A transaction ended while preparing cannot be resumed and one that
        # committed cannot be rolled back: the other action must finish it.
        code, out, err = writer.recover(root, pending, action)
        if code != 0 and not removed_unnamed(out):
            other = "rollback" if action == "resume" else "resume"
            code, out, err = writer.recover(root, pending, other)
        if removed_unnamed(out):
            # An apply ended before the journal existed leaves an active folder
            # that names no transaction: its rollback removes it and answers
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
        return problems + [f"replanning failed: {e}"]
    code, out, err = writer.run(*writer.apply_args(root, tx, ds))
    if code != 0 or tree(root) != after:
        problems.append(f"new plan did not apply: {out}{err}")
    return problems
