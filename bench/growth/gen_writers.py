"""Growth shapes of the commands that write or recover a repository: adopt
materialize plan, apply and recover, integration apply and recover.

Each input is a copy of the bundled example, materialized the way
tests/journey does it. What grows is what the commands read and write: the
requirements of one source (the bytes written), the sources (the files one
materialization writes, at most 32 in a transaction) and the entries of the
folders the commands look into. A command that changes its tree gets the tree
and its transaction state back before every run, outside the timing.

The transaction and desired-state identities of apply, and the interrupted
transaction that recover finds, are made by running the binary under test on
the laid-down tree (the identities do not depend on the binary that computes
them; a run whose binaries disagree shows as "outputs differ" anyway). An
interrupted apply is made with a small LD_PRELOAD shim, compiled here, that
kills the process when it publishes a chosen file.
"""
import copy
import json
import os
import shutil
import subprocess
import sys
import threading

from shapes import Input, Shape, binary, doubling

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
JOURNEY = os.path.join(ROOT, "tests", "journey")


def _binary():
    return binary()


def _run(*args, env=None, want=0):
    proc = subprocess.run([_binary(), *args], capture_output=True, text=True, env=env)
    if want is not None and proc.returncode != want:
        raise RuntimeError("%s exited %d: %s" % (" ".join(args[:3]), proc.returncode,
                                                 proc.stderr.strip() or proc.stdout[:400]))
    return proc


def _run_json(*args):
    return json.loads(_run(*args).stdout)


# The smoke run lays shapes down in threads, and the journey module reads its
# binary from sys.argv as it loads: one load at a time.
_JOURNEY_LOAD = threading.Lock()


def _journey():
    """tests/journey/journey.py as a module: its records and its guide reader."""
    import importlib.util
    spec = importlib.util.spec_from_file_location("growth_journey", os.path.join(JOURNEY, "journey.py"))
    with _JOURNEY_LOAD:
        saved, saved_bytecode = sys.argv, sys.dont_write_bytecode
        sys.argv = [saved[0], _binary()]
        sys.dont_write_bytecode = True  # nothing is written into the project's tree
        try:
            module = importlib.util.module_from_spec(spec)
            spec.loader.exec_module(module)
        finally:
            sys.argv, sys.dont_write_bytecode = saved, saved_bytecode
    return module


# ---------------------------------------------------------------------------
# The materialization request.

WITNESS_NAME = "a.loan.is.due.back.after.the.loan.period"


def _request(journey, repo, requirements=0, sources=1):
    """The journey's request with `requirements` more requirements in its source
    and `sources - 1` more sources of 8 requirements each; every added
    requirement is in the source's scenario and bound to the journey's first
    witness, so the binding's requirement set stays the sources' set."""
    plan = _run_json("adopt", "plan", "--repo-root", repo, "--mode", "fresh", "--format", "json")
    request = journey.guide_template("adopt materialize plan")
    first = journey.requirement_source()
    binding = journey.binding_record()
    found = []
    for s in range(sources):
        source = copy.deepcopy(first)
        members = source["groups"][0]["members"]
        added = requirements if s == 0 else 8
        if s:
            source["sourceId"] = "shelf.lending%03d" % s
            source["specPackagePath"] = "specs/lending%03d" % s
            members.clear()
        for i in range(added):
            members.append({"requirementId": "REQ-L%03d-%06d" % (s, i),
                            "statementCompletion": "is due back after loan period %d." % i, "fields": {}})
        source["scenarios"][0]["requirementIds"] = sorted(m["requirementId"] for m in members)
        spec_path = source["specPackagePath"] + "/requirements.v2.json"
        for m in members:
            if m["requirementId"].startswith("REQ-LOAN-"):
                continue  # bound by the journey's own binding record
            binding["requirements"].append({"requirementId": m["requirementId"], "ownerId": "team.shelf",
                                            "specPath": spec_path, "claimLevel": "blocking",
                                            "proofState": "witness_backed", "nonClaims": []})
            binding["bindings"].append({
                "requirementId": m["requirementId"], "scenarioId": "SCN-LEND", "witnessId": "witness.loan_due",
                "witnessKind": "contract", "witnessPath": journey.TEST_FILE,
                "commandIds": [journey.COMMAND["commandId"]], "environmentClasses": ["local"],
                "witnessSelectors": [{"command": "npm test -- --test-name-pattern=%s" % WITNESS_NAME,
                                      "selector": WITNESS_NAME}]})
        found.append(source)
    binding["requirements"].sort(key=lambda r: r["requirementId"])
    binding["bindings"].sort(key=lambda b: (b["requirementId"], b["witnessId"]))
    request.update({"requestId": "shelf.lending.materialization", "projectId": "shelf.lending",
                    "sourcePlan": plan, "requirementSources": found,
                    "nonClaims": ["The lending requirements were approved by the shelf team."]})
    request["requirementProofBinding"]["record"] = binding
    request["testEvidenceInventory"]["record"] = journey.inventory_record()
    return request


def _write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=2)
        f.write("\n")
    return path


# ---------------------------------------------------------------------------
# Trees.

# The folders filled with entries: the root and the top folders the writers write
# into (materialization: specs, tessal; the integrations: tessal, .claude,
# .agents). The example has none of them: they are made here, so that the plans
# create files and folders inside them.
FILLED = ["", "specs", "tessal", ".claude", ".agents"]


def _example(folder):
    repo = os.path.join(folder, "repo")
    shutil.copytree(os.path.join(ROOT, "examples", "shelf-api"), repo, symlinks=True)
    return repo


def _fill(repo, count):
    """count empty files in each filled folder; returns the bytes of their names."""
    names = 0
    for sub in FILLED:
        path = os.path.join(repo, sub)
        os.makedirs(path, exist_ok=True)
        for i in range(count):
            name = "r%019d" % i
            open(os.path.join(path, name), "w").close()
            names += len(name)
    return names


def _listing(repo):
    return ["ls", "-f"] + [os.path.join(repo, sub) for sub in FILLED]


def _transaction(planned):
    tx = planned["transaction"]
    return tx["transactionId"], tx["desiredStateId"], tx


class _Restore:
    """Puts back the paths a transaction may change: its files, the folders it
    creates and the control folder .corvane, as they were when the restore was
    made. The rest of the tree (the filled
    folders) is never touched, so a restore costs the transaction's size."""

    def __init__(self, repo, tx, saved):
        self.repo = repo
        self.saved = saved
        created = list(tx.get("createdDirectories", []))
        # Top-most first; a created folder is removed with what is in it.
        self.paths = sorted({".corvane"} | set(created) | {op["path"] for op in tx["operations"]},
                            key=lambda p: (p.count("/"), p))
        os.makedirs(saved)
        for rel in self.paths:
            src = os.path.join(repo, rel)
            if os.path.lexists(src) and not any(rel.startswith(p + "/") for p in self.paths if p != rel):
                self._copy(src, os.path.join(saved, rel))

    @staticmethod
    def _copy(src, dst):
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        if os.path.isdir(src) and not os.path.islink(src):
            shutil.copytree(src, dst, symlinks=True)
        else:
            shutil.copy2(src, dst, follow_symlinks=False)

    def __call__(self):
        for rel in self.paths:
            path = os.path.join(self.repo, rel)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            elif os.path.lexists(path):
                os.unlink(path)
        for rel in self.paths:
            src = os.path.join(self.saved, rel)
            if os.path.lexists(src) and not os.path.lexists(os.path.join(self.repo, rel)):
                self._copy(src, os.path.join(self.repo, rel))


SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
/* Kills the process when it renames a file onto the name in GROWTH_KILL_AT. */
int renameat(int oldDir, const char* oldName, int newDir, const char* newName) {
  static int (*real)(int, const char*, int, const char*);
  if (!real) real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  const char* at = getenv("GROWTH_KILL_AT");
  if (at && strcmp(newName, at) == 0) kill(getpid(), SIGKILL);
  return real(oldDir, oldName, newDir, newName);
}
"""


class _Interrupted:
    """Restores the tree as it was before the apply, then runs the apply killed
    as it publishes last_name, leaving its transaction for recover to find. The
    interrupted transaction names the folders it created by their identity, so
    a copied tree would not do: the apply runs again before every recover."""

    def __init__(self, folder, restore, args, last_name):
        source = os.path.join(folder, "kill-at.c")
        self.library = os.path.join(folder, "kill-at.so")
        with open(source, "w") as f:
            f.write(SHIM)
        subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", self.library, source, "-ldl"], check=True)
        self.restore = restore
        self.args = args
        self.last_name = last_name

    def __call__(self):
        self.restore()
        env = dict(os.environ, LD_PRELOAD=self.library, GROWTH_KILL_AT=self.last_name)
        proc = subprocess.run([_binary(), *self.args], capture_output=True, env=env)
        if proc.returncode != -9:
            raise RuntimeError("the interrupted apply exited %d: %s" % (proc.returncode, proc.stderr[:300]))


# ---------------------------------------------------------------------------
# adopt materialize plan, apply and recover.

def _materialization(folder, requirements, sources, entries):
    """A tree and its request; returns (repo, request path, request bytes, entry name bytes)."""
    repo = _example(folder)
    # The adoption plan is taken before the folders are filled: it refuses a
    # root of more than 4,096 entries, and the materialization does not.
    request = _request(_journey(), repo, requirements, sources)
    names = _fill(repo, entries) if entries else 0
    path = _write_json(os.path.join(folder, "request.json"), request)
    return repo, path, os.path.getsize(path), names


def _materialize_shapes():
    out = []
    # (what grows, largest size, (requirements, sources, entries) of a size). The
    # sizes stay inside the transaction's limits: the binding record of 1,280
    # added requirements is near its 1 MiB file limit, and 24 added sources
    # make 27 of the 32 files one transaction may write.
    rows = [
        ("requirements-written", 1280, lambda n: (n, 1, 0)),
        ("sources-files-written", 24, lambda n: (0, n, 0)),
        ("tree-entries", 8000, lambda n: (0, 1, n)),
    ]
    for what, largest, split in rows:
        def make_plan(folder, size, split=split):
            requirements, sources, entries = split(size)
            repo, path, nbytes, names = _materialization(folder, requirements, sources, entries)
            args = ["adopt", "materialize", "plan", "--input", path, "--repo-root", repo]
            if entries:
                return Input(args, folder, max(names, 1), _listing(repo))
            return Input(args, folder, nbytes, ["jq", "-c", ".", path])

        def make_apply(folder, size, split=split):
            requirements, sources, entries = split(size)
            repo, path, nbytes, names = _materialization(folder, requirements, sources, entries)
            tx_id, ds_id, tx = _transaction(_run_json("adopt", "materialize", "plan", "--input", path,
                                                      "--repo-root", repo))
            restore = _Restore(repo, tx, os.path.join(folder, "saved"))
            args = ["adopt", "materialize", "apply", "--input", path, "--repo-root", repo,
                    "--expect-transaction", tx_id, "--expect-desired-state", ds_id]
            if entries:
                return Input(args, folder, max(names, 1), _listing(repo), before_each=restore)
            return Input(args, folder, nbytes, ["jq", "-c", ".", path], before_each=restore)

        out.append(Shape("adopt-materialize-plan/" + what, "adopt materialize plan", doubling(largest), 1, make_plan))
        out.append(Shape("adopt-materialize-apply/" + what, "adopt materialize apply", doubling(largest), 1,
                         make_apply))

    # recover: the apply is killed as it publishes its last file; both actions.
    for what, largest, split in rows[:2]:
        for action in ("rollback", "resume"):
            def make_recover(folder, size, split=split, action=action):
                requirements, sources, _ = split(size)
                repo, path, _, _ = _materialization(folder, requirements, sources, 0)
                tx_id, ds_id, tx = _transaction(_run_json("adopt", "materialize", "plan", "--input", path,
                                                          "--repo-root", repo))
                restore = _Interrupted(folder, _Restore(repo, tx, os.path.join(folder, "saved")),
                                       ["adopt", "materialize", "apply", "--input", path, "--repo-root", repo,
                                        "--expect-transaction", tx_id, "--expect-desired-state", ds_id],
                                       os.path.basename(tx["operations"][-1]["path"]))
                restore()
                # What recover reads: the journal and the staged copies of the files.
                staged = os.path.join(repo, ".corvane", "transactions", "active")
                nbytes = sum(os.path.getsize(os.path.join(staged, name)) for name in os.listdir(staged))
                args = ["adopt", "materialize", "recover", "--repo-root", repo, "--transaction", tx_id,
                        "--action", action]
                return Input(args, folder, nbytes, ["ls", "-f", staged], before_each=restore)

            out.append(Shape("adopt-materialize-recover/%s-%s" % (action, what), "adopt materialize recover",
                             doubling(largest), 1, make_recover))
    return out


# ---------------------------------------------------------------------------
# integration apply and recover: the files an integration writes are fixed;
# what grows is the entries of the folders around them in an adopted tree.

def _adopted(folder, entries):
    repo, path, _, names = _materialization(folder, 0, 1, entries)
    tx_id, ds_id, _ = _transaction(_run_json("adopt", "materialize", "plan", "--input", path, "--repo-root", repo))
    _run("adopt", "materialize", "apply", "--input", path, "--repo-root", repo,
         "--expect-transaction", tx_id, "--expect-desired-state", ds_id)
    return repo, names


def _integration_shapes():
    out = []
    for tool in ("claude", "codex"):
        def plan(repo, tool):
            return _transaction(_run_json("integration", "plan", "--tool", tool, "--operation", "install",
                                          "--repo-root", repo))

        def make_apply(folder, size, tool=tool):
            repo, names = _adopted(folder, size)
            tx_id, ds_id, tx = plan(repo, tool)
            restore = _Restore(repo, tx, os.path.join(folder, "saved"))
            args = ["integration", "apply", "--tool", tool, "--operation", "install", "--repo-root", repo,
                    "--expect-transaction", tx_id, "--expect-desired-state", ds_id]
            return Input(args, folder, max(names, 1), _listing(repo), before_each=restore)

        def make_recover(folder, size, tool=tool):
            repo, names = _adopted(folder, size)
            tx_id, ds_id, tx = plan(repo, tool)
            restore = _Interrupted(folder, _Restore(repo, tx, os.path.join(folder, "saved")),
                                   ["integration", "apply", "--tool", tool, "--operation", "install", "--repo-root",
                                    repo, "--expect-transaction", tx_id, "--expect-desired-state", ds_id],
                                   os.path.basename(tx["operations"][-1]["path"]))
            restore()
            args = ["integration", "recover", "--repo-root", repo, "--transaction", tx_id, "--action", "rollback"]
            return Input(args, folder, max(names, 1), _listing(repo), before_each=restore)

        out.append(Shape("integration-apply/%s-tree-entries" % tool, "integration apply", doubling(8000), 0,
                         make_apply))
        out.append(Shape("integration-recover/%s-tree-entries" % tool, "integration recover", doubling(8000), 0,
                         make_recover))
    return out


def shapes(root):
    return _materialize_shapes() + _integration_shapes()
