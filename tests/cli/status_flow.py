#!/usr/bin/env python3
"""Runs `status` and `next` end to end on adopted temporary repositories.

Each scenario materializes the input guide's project into a fresh repository
through the real executable (`adopt plan`, `adopt materialize plan`, `apply`),
then changes the repository into one of the five project states and checks both
commands in both formats: exit code 0 in every state, the issue codes, the one
next action (never executable, at most a command route), the packet's reference
to the status, and text within 16 lines and 4096 bytes. It also holds the
transaction lock from a second process and expects a busy refusal, and stops an
apply under strace to leave a transaction pending.

Usage: status_flow.py <corvane>
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import flowlib

BINARY = sys.argv[1]
FAILURES = []
MANIFEST = "tessal/project.v1.json"


run = flowlib.command(BINARY)
check = flowlib.checker(FAILURES)


def pretty(value):
    return json.dumps(value, indent=2, ensure_ascii=False) + "\n"


def sha(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def request_for(root):
    return flowlib.materialization_request(run, root)[0]


def apply_args(root, request):
    return flowlib.apply_args(run, root, request)


def adopt(root):
    code, out, err = run(*apply_args(root, request_for(root)))
    assert code == 0, out + err


def read(root, path):
    with open(os.path.join(root, path), "rb") as f:
        return f.read()


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)


def routes(root):
    return json.loads(read(root, MANIFEST))["routes"]


def route_of(root, kind):
    return next(r for r in routes(root) if r["artifactKind"] == kind)


def rewrite_manifest(root, change):
    """Changes the manifest's routes and gives it back its identity.

    The identity is the digest of the canonical form without "manifestId"; the
    executable's own writer produced the file, so Python's sorted two-space dump
    of the same value is that canonical form for these plain texts."""
    manifest = json.loads(read(root, MANIFEST))
    change(manifest)
    manifest["routes"].sort(key=lambda r: r["path"])
    del manifest["manifestId"]
    manifest["manifestId"] = sha(json.dumps(manifest, indent=2, sort_keys=True, ensure_ascii=False).encode() + b"\n")
    write(root, MANIFEST, json.dumps(manifest, indent=2, sort_keys=True, ensure_ascii=False).encode() + b"\n")


def results(name, root):
    """Runs both commands in both formats; returns the status and the packet."""
    code, out, err = run("status", "--repo-root", root)
    check(f"{name}: status exits 0", code == 0 and err == "", err)
    status = json.loads(out)
    check(f"{name}: status is pretty canonical JSON", out == pretty(status))
    code, out, err = run("next", "--repo-root", root)
    check(f"{name}: next exits 0", code == 0 and err == "", err)
    packet = json.loads(out)
    check(f"{name}: the packet refers to the status", packet["statusRef"] == status["statusId"])
    check(f"{name}: the packet carries the status's action", packet["action"] == status["nextAction"])
    action = status["nextAction"]
    check(f"{name}: the action is never executable", action["executable"] is False)
    check(f"{name}: the route is at most a route", len(action["commandRoute"]) <= 4 and
          all(" " not in t for t in action["commandRoute"]))
    for command, value in (("status", status), ("next", packet)):
        code, never, err = run(command, "--repo-root", root, "--format", "text")
        check(f"{name}: {command} text exits 0", code == 0 and err == "", err)
        lines = never.split("\n")[:-1]
        check(f"{name}: {command} text within its limits", 1 <= len(lines) <= 16 and len(never.encode()) <= 4096)
        check(f"{name}: {command} text names the state", f"State: {value['projectState']}\n" in never, never)
        # Standard output is not a terminal here: auto writes the same bytes.
        code, auto, _ = run(command, "--repo-root", root, "--format", "text", "--color", "auto")
        check(f"{name}: {command} auto colour off a terminal", code == 0 and auto == never, auto)
    code, text, _ = run("next", "--repo-root", root, "--format", "text")
    if action["commandRoute"]:
        check(f"{name}: next text shows the route", "Route: " + " ".join(action["commandRoute"]) + "\n" in text, text)
    if action["contextRef"]:
        check(f"{name}: next text shows the context", "Context: " + action["contextRef"] + "\n" in text, text)
    return status, packet


def expect(name, root, state, codes, action_class):
    status, _ = results(name, root)
    check(f"{name}: state", status["projectState"] == state, status["projectState"])
    check(f"{name}: issue codes", status["issueCodes"] == codes, status["issueCodes"])
    check(f"{name}: action", status["nextAction"]["actionClass"] == action_class, status["nextAction"])
    return status


def scenario(name, prepare, state, codes, action_class):
    with tempfile.TemporaryDirectory(prefix="corvane-status-") as work:
        root = os.path.join(work, "repo")
        os.mkdir(root)
        prepare(root)
        return expect(name, root, state, codes, action_class)


def adopted(root):
    adopt(root)


def stray_control_file(root):
    adopt(root)
    write(root, ".corvane/transactions/stray", b"x")


def manifest_not_json(root):
    adopt(root)
    write(root, MANIFEST, b"{")


def record_missing(root):
    adopt(root)
    os.remove(os.path.join(root, route_of(root, "requirement_proof_binding")["path"]))


def record_edited(root):
    adopt(root)
    path = route_of(root, "test_evidence_inventory")["path"]
    write(root, path, read(root, path) + b" ")


def record_missing_and_invalid(root):
    adopt(root)
    os.remove(os.path.join(root, route_of(root, "requirement_proof_binding")["path"]))

    def change(manifest):
        for r in manifest["routes"]:
            if r["artifactKind"] == "test_evidence_inventory":
                write(root, r["path"], b"{}\n")
                r["artifactId"] = sha(b"{}\n")
    rewrite_manifest(root, change)


def source_moved(root):
    adopt(root)

    def change(manifest):
        for r in manifest["routes"]:
            if r["artifactKind"] == "requirement_source":
                os.makedirs(os.path.join(root, "moved"))
                os.rename(os.path.join(root, r["path"]), os.path.join(root, "moved/requirements.v2.json"))
                r["path"] = "moved/requirements.v2.json"
    rewrite_manifest(root, change)


def pending_transaction(root):
    """Stops an apply at successive renames until a transaction is left pending."""
    request = request_for(root)
    for n in range(1, 40):
        subprocess.run(["strace", "-f", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2",
                        "-e", f"inject=rename,renameat,renameat2:signal=SIGKILL:when={n}",
                        BINARY, *apply_args(root, request)], capture_output=True)
        code, out, _ = run("status", "--repo-root", root)
        if code == 0 and json.loads(out)["projectState"] == "recovery_required":
            return
        shutil.rmtree(root)
        os.mkdir(root)
    raise AssertionError("no rename left a pending transaction")


def busy(root_unused=None):
    with tempfile.TemporaryDirectory(prefix="corvane-status-") as work:
        root = os.path.join(work, "repo")
        os.mkdir(root)
        adopt(root)
        holder = subprocess.Popen([sys.executable, "-c", "import fcntl,os,sys,time\n"
                                   "fd=os.open(sys.argv[1],os.O_RDONLY|os.O_DIRECTORY)\n"
                                   "fcntl.flock(fd,fcntl.LOCK_EX)\nprint('locked',flush=True)\ntime.sleep(60)",
                                   os.path.join(root, ".corvane/transactions")], stdout=subprocess.PIPE)
        try:
            holder.stdout.readline()
            for command in ("status", "next"):
                code, out, err = run(command, "--repo-root", root, "--format", "text")
                check(f"busy {command}", code == 1 and out == "" and err == "repository transaction is busy\n", err)
        finally:
            holder.kill()
            holder.wait()
        code, _, _ = run("status", "--repo-root", root)
        check("status after the lock is released", code == 0)


def main():
    scenario("empty repository", lambda root: None, "uninitialized", ["project_manifest_missing"],
             "choose_adoption_mode")
    status = scenario("adopted", adopted, "verification_required", [], "run_repository_verification")
    check("verification context is the manifest", status["nextAction"]["contextRef"] == status["manifestId"])
    scenario("stray control file", stray_control_file, "blocked", ["transaction_control_invalid"],
             "repair_control_state")
    scenario("manifest not JSON", manifest_not_json, "blocked", ["project_manifest_invalid"],
             "repair_project_records")
    scenario("record missing", record_missing, "stale", ["project_record_missing"], "rematerialize_project")
    scenario("record edited", record_edited, "stale", ["project_record_digest_mismatch"], "rematerialize_project")
    scenario("record missing and record invalid", record_missing_and_invalid, "blocked",
             ["project_record_invalid", "project_record_missing"], "repair_project_records")
    scenario("source moved out of its package", source_moved, "blocked", ["project_cross_record_closure_invalid"],
             "repair_project_records")
    if shutil.which("strace"):
        status = scenario("pending transaction", pending_transaction, "recovery_required",
                          ["transaction_recovery_required"], "choose_recovery")
        check("recovery names the transaction", status["nextAction"]["contextRef"] is not None)
        check("recovery route", status["nextAction"]["commandRoute"] == ["adopt", "materialize", "recover"])
    else:
        print("status flow: strace is not installed; the pending-transaction scenario is skipped")
    busy()
    for failure in FAILURES:
        print("FAIL " + failure)
    print(f"status flow: {len(FAILURES)} failure(s)")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
