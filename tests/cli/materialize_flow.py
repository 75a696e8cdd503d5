#!/usr/bin/env python3
"""Runs the adoption materialization flow of the corvane executable end to end.

Each scenario works on a fresh temporary repository: `adopt plan` output goes
into the request of the input guide's template, `adopt materialize plan` shows
the identities, `apply` writes the files, and a second `apply` replays. The
scenarios also cover the refusals: a foreign desired state, a target edited after
planning, a held transaction lock and hostile trees.

Usage: materialize_flow.py <corvane>
"""
import json
import os
import resource
import subprocess
import sys
import tempfile

import flowlib
from journaled_writers import tree

BINARY = sys.argv[1]
FAILURES = []


run = flowlib.command(BINARY)
check = flowlib.checker(FAILURES)


def request_for(root):
    return flowlib.materialization_request(run, root)


def plan(root, request):
    code, out, err = run("adopt", "materialize", "plan", "--input", request, "--repo-root", root)
    assert code == 0, err
    value = json.loads(out)
    return value, value["transaction"]["transactionId"], value["transaction"]["desiredStateId"]


def apply(root, request, tx, ds, *extra):
    return run("adopt", "materialize", "apply", "--input", request, "--repo-root", root,
               "--expect-transaction", tx, "--expect-desired-state", ds, *extra)


def scenario(function):
    with tempfile.TemporaryDirectory(prefix="corvane-flow-") as work:
        root = os.path.join(work, "repo")
        os.mkdir(root)
        request, value = request_for(root)
        function(root, request, value)


def apply_and_replay(root, request, value):
    first, tx, ds = plan(root, request)
    check("plan is byte-stable", run("adopt", "materialize", "plan", "--input", request, "--repo-root", root)[1] ==
          json.dumps(first, indent=2, ensure_ascii=False) + "\n")
    check("plan writes four files", [op["path"] for op in first["transaction"]["operations"]] == [
        "specs/checkout/requirements.v2.json", "tessal/project.v1.json", "tessal/requirement-bindings.json",
        "tessal/test-evidence-inventory.json"])
    code, out, err = apply(root, request, tx, ds)
    check("apply passes", code == 0 and json.loads(out)["state"] == "passed", err)
    files = tree(root)
    with open(os.path.join(root, "tessal/project.v1.json"), "rb") as f:
        manifest = f.read()
    check("manifest is the plan's manifest, byte for byte",
          manifest == (json.dumps(first["manifest"], indent=2, ensure_ascii=False) + "\n").encode())
    check("manifest routes the three children", [r["path"] for r in first["manifest"]["routes"]] == [
        "specs/checkout/requirements.v2.json", "tessal/requirement-bindings.json",
        "tessal/test-evidence-inventory.json"])
    binding = value["requirementProofBinding"]["record"]
    written = json.loads(files["tessal/requirement-bindings.json"])
    check("binding record keeps its id", written["bindingId"] == binding["bindingId"])
    code, replay, _ = apply(root, request, tx, ds)
    receipt = json.loads(replay)
    check("second apply is a replay", code == 0 and receipt["transactionResult"]["state"] == "already_satisfied",
          replay)
    check("replay writes nothing", tree(root) == files)
    check("replay receipt is stable", apply(root, request, tx, ds)[1] == replay)
    code, text, _ = apply(root, request, tx, ds, "--format", "text")
    check("text receipt", code == 0 and "\nTransaction state: already_satisfied\nApplied: 0\n" in text, text)
    again, tx2, ds2 = plan(root, request)
    check("replanning keeps the desired state", ds2 == ds and tx2 != tx)
    check("replanned operations are unchanged",
          all(op["action"] == "unchanged" for op in again["transaction"]["operations"]))


def refusals(root, request, value):
    first, tx, ds = plan(root, request)
    foreign = dict(value, requestId="example.other")
    foreign_path = request + ".foreign"
    with open(foreign_path, "w") as f:
        json.dump(foreign, f)
    _, _, other_ds = plan(root, foreign_path)
    code, out, _ = apply(root, request, tx, other_ds)
    receipt = json.loads(out)
    check("foreign desired state is blocked", code == 1 and receipt["failureClass"] ==
          "desired_state_identity_mismatch" and receipt["transactionResult"] is None, out)
    check("foreign desired state writes nothing", os.listdir(root) == [])

    # A target written after the review changes the transaction identity.
    os.makedirs(os.path.join(root, "tessal"))
    binding = value["requirementProofBinding"]["record"]
    with open(os.path.join(root, "tessal/requirement-bindings.json"), "w") as f:
        json.dump(binding, f)
    code, out, _ = apply(root, request, tx, ds)
    check("edited target is blocked", code == 1 and json.loads(out)["failureClass"] ==
          "transaction_identity_mismatch", out)
    _, tx, ds = plan(root, request)
    check("the edited target is replaced", apply(root, request, tx, ds)[0] == 0)

    # A second process holding the transaction lock.
    os.remove(os.path.join(root, "tessal/test-evidence-inventory.json"))
    _, tx, ds = plan(root, request)
    holder = subprocess.Popen([sys.executable, "-c", "import fcntl,os,sys,time\n"
                               "fd=os.open(sys.argv[1],os.O_RDONLY|os.O_DIRECTORY)\n"
                               "fcntl.flock(fd,fcntl.LOCK_EX)\nprint('locked',flush=True)\ntime.sleep(60)",
                               os.path.join(root, ".corvane/transactions")], stdout=subprocess.PIPE)
    try:
        holder.stdout.readline()
        code, out, _ = apply(root, request, tx, ds)
        check("busy apply is blocked", code == 1 and json.loads(out)["failureClass"] == "transaction_busy", out)
        code, out, err = run("adopt", "materialize", "recover", "--repo-root", root, "--transaction", tx,
                             "--action", "rollback")
        check("busy recover fails", code == 1 and out == "" and "repository transaction is busy" in err, err)
    finally:
        holder.kill()
        holder.wait()
    check("busy apply wrote nothing", not os.path.exists(os.path.join(root, "tessal/test-evidence-inventory.json")))


def existing_files(root, request, value):
    os.makedirs(os.path.join(root, "tessal"))
    manifest = os.path.join(root, "tessal/project.v1.json")
    cases = [
        (b"not json", "adoption materialization refuses to replace an unknown existing artifact"),
        (b"{}\n", "adoption materialization existing project manifest has incompatible ownership"),
    ]
    for content, want in cases:
        with open(manifest, "wb") as f:
            f.write(content)
        code, out, err = run("adopt", "materialize", "plan", "--input", request, "--repo-root", root)
        check(f"existing manifest {content!r}", code == 1 and out == "" and err == f"{want}\n", err)
    os.remove(manifest)
    # A symbolic link on the way to a target is never followed.
    os.rmdir(os.path.join(root, "tessal"))
    outside = os.path.join(root, "..", "outside")
    os.mkdir(outside)
    os.symlink(outside, os.path.join(root, "tessal"))
    code, out, err = run("adopt", "materialize", "plan", "--input", request, "--repo-root", root)
    check("symlinked folder is refused", code == 1 and out == "", err)
    check("nothing written outside", os.listdir(outside) == [])


def integration(root, request, value):
    for tool, path in (("claude", ".claude/skills/corvane/SKILL.md"), ("codex", ".agents/skills/corvane/SKILL.md")):
        code, document, _ = run("integration", "source", "--tool", tool, "--format", "text")
        check(f"{tool} source", code == 0 and document.startswith("---\nname: corvane\n"))
        code, out, _ = run("integration", "plan", "--tool", tool, "--operation", "install", "--repo-root", root)
        plan = json.loads(out)
        tx, ds = plan["transaction"]["transactionId"], plan["transaction"]["desiredStateId"]
        code, out, _ = run("integration", "apply", "--tool", tool, "--operation", "install", "--repo-root", root,
                           "--expect-transaction", tx, "--expect-desired-state", ds)
        check(f"{tool} install", code == 0 and json.loads(out)["state"] == "passed", out)
        with open(os.path.join(root, path)) as f:
            check(f"{tool} skill file is the source", f.read() == document)
        code, out, _ = run("integration", "check", "--tool", tool, "--repo-root", root)
        check(f"{tool} check", code == 0 and json.loads(out)["state"] == "current", out)
        code, out, _ = run("integration", "recover", "--repo-root", root, "--transaction", tx, "--action", "resume")
        check(f"{tool} recover of an applied transaction", json.loads(out)["tool"] is None, out)
    code, out, _ = run("integration", "plan", "--tool", "claude", "--operation", "remove", "--repo-root", root)
    plan = json.loads(out)
    tx, ds = plan["transaction"]["transactionId"], plan["transaction"]["desiredStateId"]
    holder = subprocess.Popen([sys.executable, "-c", "import fcntl,os,sys,time\n"
                               "fd=os.open(sys.argv[1],os.O_RDONLY|os.O_DIRECTORY)\n"
                               "fcntl.flock(fd,fcntl.LOCK_EX)\nprint('locked',flush=True)\ntime.sleep(60)",
                               os.path.join(root, ".corvane/transactions")], stdout=subprocess.PIPE)
    try:
        holder.stdout.readline()
        code, out, _ = run("integration", "apply", "--tool", "claude", "--operation", "remove", "--repo-root", root,
                           "--expect-transaction", tx, "--expect-desired-state", ds)
        check("busy integration apply", code == 1 and json.loads(out)["failureClass"] == "transaction_busy", out)
        code, out, _ = run("integration", "recover", "--repo-root", root, "--transaction", tx, "--action", "rollback")
        check("busy integration recover", code == 1 and json.loads(out)["failureClass"] == "transaction_busy", out)
        code, out, err = run("integration", "check", "--tool", "claude", "--repo-root", root)
        check("busy integration check", code == 1 and out == "" and
              err == "integration check operation failed: open repository inspection lease\n", err)
    finally:
        holder.kill()
        holder.wait()
    check("busy remove wrote nothing", os.path.exists(os.path.join(root, ".claude/skills/corvane/SKILL.md")))


def transaction_folder_mode_names_its_cause(root, request, value):
    """An apply with too few descriptors to set the mode of the transaction's
    folder names the cause in its one line, as every other step does."""
    _, tx, ds = plan(root, request)
    for limit in (4, 5):
        def limited(limit=limit):
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        proc = subprocess.run([BINARY, "adopt", "materialize", "apply", "--input", request, "--repo-root", root,
                               "--expect-transaction", tx, "--expect-desired-state", ds],
                              capture_output=True, preexec_fn=limited)
        check("apply under %d descriptors" % limit, proc.returncode == 1 and proc.stdout == b"" and
              proc.stderr == b"set repository transaction directory mode: too many open files\n", proc.stderr)


for function in (apply_and_replay, refusals, existing_files, integration, transaction_folder_mode_names_its_cause):
    scenario(function)

if FAILURES:
    print("\n".join(FAILURES))
    sys.exit(1)
print("materialize flow: all scenarios passed")
