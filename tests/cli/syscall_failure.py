#!/usr/bin/env python3
"""Fails the file system calls of a sample of end-to-end cases, one occurrence at a time.

A failed system call is a failure of the machine, not of the caller's input. Each
sampled case (commands that read a tree, write an output or recover a
transaction) runs once as it is, then under strace with one occurrence of one
call (openat, read, newfstatat, getdents64, mkdirat, unlinkat, renameat2, write,
fsync) made to fail with an errno, once or from then on. Every such run must give
either the case's normal result with the normal tree, or exit code 1, nothing on
standard output and one line that names the errno, with the tree as it was
before the run (a recovery may also end at its normal tree: a transaction is
finished wholly or not at all). Never the input's message, never the normal
answer with another tree. The calls the dynamic loader makes before the program
starts are not failed.

  syscall_failure.py <corvane binary> [case filter]

Every occurrence of each call is failed, once and from then on (some 2,300 runs
of the sampled cases, about 20 seconds on four cores).

The calls that release what a command holds or find where it stands (close,
flock, getcwd, renameat, and the lstat of the repository root) are failed the
same way over the commands that lock a repository's transaction state: the
recoveries of the sampled cases, and flows laid down afresh for every run (a
transaction of each writer stopped half-applied and then recovered, status,
next and integration check of a repository with an installed integration, and
one apply). There a run may also answer with the class of a step (a clean-up
or rollback that failed, a durability that is unknown), provided the next
recovery finishes the transaction. In the sampled cases every occurrence is
failed; in a flow, which lays a repository down for each run, an even sample
of FLOW_SAMPLE occurrences where a call occurs more often.
"""
import concurrent.futures
import errno
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import flowlib
import journaled_writers
import run_cases

HERE = os.path.dirname(os.path.abspath(__file__))

CALLS = ["openat", "read", "newfstatat", "getdents64", "mkdirat", "unlinkat", "renameat2", "write", "fsync"]
# The errnos each call is failed with: EIO everywhere, and the others where the
# call can give them.
ERRNOS = {
    "openat": ["EIO", "EMFILE"],
    "read": ["EIO"],
    "newfstatat": ["EIO"],
    "getdents64": ["EIO"],
    "mkdirat": ["EIO", "ENOSPC"],
    "unlinkat": ["EIO"],
    "renameat2": ["EIO", "ENOSPC"],
    "write": ["EIO", "ENOSPC"],
    "fsync": ["EIO", "ENOSPC"],
}
# The calls failed over the commands that lock a repository's transaction state.
# "lstat" is the newfstatat of the repository root's own path, not following a
# link; the other occurrences of newfstatat are failed with the sampled cases.
FLOW_CALLS = ["close", "flock", "getcwd", "renameat", "lstat"]
FLOW_ERRNOS = {
    "close": ["EIO"],
    "flock": ["EIO", "ENOLCK"],
    "getcwd": ["EIO", "ENOMEM"],
    "renameat": ["EIO", "ENOSPC"],
    "lstat": ["EIO"],
}
FLOW_SAMPLE = 6
# Cases that read a tree, write an output or recover a transaction.
CASES = [
    "requirement-context-compose/guide-example",
    "requirement-context-compose/main-road",
    "requirement-context-compose/input-from-stdin",
    "requirement-context-compose/test-file-name-holding-key-prefix",
    "requirement-spec-tree-view/output-html",
    "requirement-spec-tree-view/output-escapes",
    "requirement-spec-tree-view/output-directory",
    "requirement-spec-tree-view/output-symlink",
    "repository-inventory/node-workspace",
    "repository-inventory/python-service",
    "status/uninitialized",
    "status/control-invalid",
    "typescript-public-api-surfaces/passed",
    "workspace-manifest-facts/passed",
    "adopt-materialize-recover/abandoned-preparation",
    "adopt-materialize-recover/empty-active",
    "adopt-materialize-recover/after-empty-active",
    "adopt-materialize-recover/unknown-transaction",
    "integration-recover/uppercase-transaction",
]
# Commands that finish a repository transaction wholly or leave it to recover.
TRANSACTIONS = ("adopt-materialize-recover/", "integration-recover/")


def tree(root):
    """Returns every entry below `root` with its type, mode and content digest."""
    entries = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if os.path.islink(path):
                entries[rel] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[rel] = ("dir", st.st_mode & 0o7777)
            else:
                with open(path, "rb") as f:
                    entries[rel] = ("file", st.st_mode & 0o7777, hashlib.sha256(f.read()).hexdigest())
    return entries


def described(before, after):
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(k for k in set(before) & set(after) if before[k] != after[k])
    return "added %s, removed %s, changed %s" % (added[:4], removed[:4], changed[:4])


class Case:
    def __init__(self, binary, rel, path):
        self.binary, self.rel, self.path = binary, rel, path

    def lay_down(self, work):
        args, stdin, env = run_cases.lay_down_case(self.binary, self.path, work)
        return args, stdin, env

    def run(self, prefix, work):
        args, stdin, env = self.lay_down(work)
        before = tree(work)
        proc = subprocess.run(prefix + [self.binary] + args, input=stdin, capture_output=True, cwd=work, env=env,
                              timeout=60)
        return before, proc, tree(work)


def started_calls(trace_path, calls, root):
    """Returns how many of each call the main thread made before the program
    started, how many in all, and the positions (1-based, among all newfstatat
    calls) of the lstat calls of `root` itself."""
    before, total, root_lstats = {}, {}, []
    started = False
    quoted = '"%s"' % root
    with open(trace_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"(\w+)\(", line)
            if not m:
                continue
            call = m.group(1)
            if call == "set_robust_list":
                started = True
                continue
            total[call] = total.get(call, 0) + 1
            if not started:
                before[call] = before.get(call, 0) + 1
            elif call == "newfstatat" and line.startswith("newfstatat(AT_FDCWD, " + quoted + ",") and \
                    "AT_SYMLINK_NOFOLLOW" in line:
                root_lstats.append(total[call])
    os.remove(trace_path)
    return before, total, root_lstats


def loader_calls(case, work, calls=CALLS):
    """Returns how many of each call the main thread makes before the program
    starts, how many in all, and the positions of the lstat calls of the root."""
    trace = os.path.join(work + ".trace")
    case.run(["strace", "-qq", "-s", "4096", "-o", trace, "-e", "trace=" + ",".join(calls + ["set_robust_list"])], work)
    return started_calls(trace, calls, os.path.realpath(work))


def sampled(positions):
    """Returns at most FLOW_SAMPLE of the positions, spread evenly, the first and last among them."""
    if len(positions) <= FLOW_SAMPLE:
        return positions
    step = (len(positions) - 1) / (FLOW_SAMPLE - 1)
    return sorted({positions[round(i * step)] for i in range(FLOW_SAMPLE)})


def flow_injections(before, total, root_lstats, sample=True):
    """Returns (strace call, errno name, when) for every failure of FLOW_CALLS to
    try: for each occurrence, or for a sample of them."""
    out = []
    for call in FLOW_CALLS:
        if call == "lstat":
            # Only the root's own lstat: from then on would fail every inspection.
            out += [("newfstatat", name, "%d" % k) for name in FLOW_ERRNOS[call] for k in root_lstats]
            continue
        first = before.get(call, 0)
        positions = list(range(first + 1, total.get(call, 0) + 1))
        positions = sampled(positions) if sample else positions
        for name in FLOW_ERRNOS[call]:
            for k in positions:
                out += [(call, name, "%d" % k), (call, name, "%d+" % k)]
    return out


def check(case, call, name, when, normal):
    """Runs the case with occurrence `when` of `call` failing with errno `name`; returns a problem or None."""
    reason = os.strerror(getattr(errno, name)).lower()
    with tempfile.TemporaryDirectory(prefix="corvane-syscall-") as parent:
        work = os.path.join(parent, "w")
        os.mkdir(work)
        inject = "inject=%s:error=%s:when=%s" % (call, name, when)
        try:
            before, proc, after = case.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                            "-e", inject], work)
        except subprocess.TimeoutExpired:
            return "hangs"
        recovered = after
        if case.rel.startswith(TRANSACTIONS) and after not in (before, normal[3]):
            # A transaction stopped part way must be recoverable: the same
            # request run again finishes it.
            again = os.path.join(parent, "again")
            os.mkdir(again)
            args, stdin, env = run_cases.lay_down_case(case.binary, case.path, again)
            subprocess.run([case.binary] + args, input=stdin, capture_output=True, cwd=work, env=env, timeout=60)
            recovered = tree(work)
    normal_stdout, normal_stderr, normal_exit, normal_tree = normal
    if proc.returncode < 0:
        return "ends by signal %d" % -proc.returncode
    if (proc.stdout, proc.stderr, proc.returncode) == (normal_stdout, normal_stderr, normal_exit):
        if after != normal_tree and after != before:
            return "the normal answer with another tree: " + described(normal_tree, after)
        # A recovery's receipt, too, is given only for the change it made.
        if after != normal_tree:
            return "the normal answer without its change: " + described(normal_tree, after)
        return None
    line = proc.stderr.decode("utf-8", "replace")
    if call == "write" and proc.returncode in (1, normal_exit) and proc.stdout == b"" and line == "":
        line = reason + "\n"  # the failed write was the diagnostic line itself
    if proc.returncode != 1 or proc.stdout != b"" or line.count("\n") != 1 or reason not in line:
        return "exit %d, stderr %r, stdout %r" % (proc.returncode, line.strip()[:160], proc.stdout[:80])
    if after != before and not (case.rel.startswith(TRANSACTIONS) and recovered == normal_tree):
        return "named the failure but changed the tree: " + described(before, after)
    return None

# ---------------------------------------------------------------------------
# Flows laid down afresh for every run

HEX = re.compile(rb"[0-9a-f]{64}")
# The classes of a step that failed, which leave the transaction for the next
# recovery to finish: a clean-up, rollback, resume or marker that failed, or a
# durability that is unknown.
STEP_CLASS = re.compile(r"(_failed|durability_unknown)$")
# A step's line that is kept without its cause: the journal's preparation
# failed and its partial folder was removed.
STEP_LINES = ("repository transaction journal preparation failed\n",)


def masked(data, root):
    """Returns output with the root's path and the identities (which follow the root's inode) masked."""
    return HEX.sub(b"X", data.replace(root.encode(), b"{root}"))


def flow_tree(root):
    """The repository's files outside ".corvane" and the names below it, identities masked."""
    files = {k: HEX.sub(b"X", v) for k, v in journaled_writers.tree(root).items()}
    control = []
    for base, dirs, names in os.walk(os.path.join(root, ".corvane")):
        control += [HEX.sub(b"X", os.path.relpath(os.path.join(base, n), root).encode()) for n in dirs + names]
    return files, sorted(control)


def step_class(stdout):
    """Returns the failure class of a transaction's answer when it names a failed step, else None."""
    try:
        answer = json.loads(stdout)
    except ValueError:
        return None
    result = answer.get("transactionResult", answer) if isinstance(answer, dict) else {}
    failure = result.get("failureClass") if isinstance(result, dict) else None
    return failure if isinstance(failure, str) and STEP_CLASS.search(failure) else None


class Flows:
    """The writers, the kill point that leaves each half-applied, and the tree a whole apply gives."""

    def __init__(self, binary, work):
        self.binary = binary
        self.run = flowlib.command(binary)
        self.writers = {}
        for kind in journaled_writers.WRITERS:
            folder = os.path.join(work, kind.__name__)
            os.mkdir(folder)
            writer = kind(self.run, folder)
            self.writers[kind.__name__] = (writer, self.half_point(writer, folder), self.whole(writer, folder))

    def whole(self, writer, folder):
        root = os.path.realpath(tempfile.mkdtemp(dir=folder))
        tx, ds = writer.plan(root)
        self.run(*writer.apply_args(root, tx, ds))
        return journaled_writers.tree(root)

    def half_point(self, writer, folder):
        """Returns which renameat of the apply's main thread to stop it at: the
        second publication of a target, or the first when there is one."""
        root = os.path.realpath(tempfile.mkdtemp(dir=folder))
        tx, ds = writer.plan(root)
        trace = os.path.join(folder, "renames")
        subprocess.run(["strace", "-qq", "-s", "4096", "-o", trace, "-e", "trace=renameat", self.binary,
                        *writer.apply_args(root, tx, ds)], capture_output=True, check=True)
        with open(trace) as f:
            renames = [line for line in f if line.startswith("renameat(")]
        published = [i + 1 for i, line in enumerate(renames) if "publish-" in line]
        if not published:
            sys.exit("syscall failure: %s publishes no target by renameat" % writer.name)
        return published[1] if len(published) > 1 else published[0]

    def half_applied(self, name, root):
        """Plans in `root` and stops the apply at its kill point; returns the transaction's identity."""
        writer, point, _ = self.writers[name]
        tx, ds = writer.plan(root)
        subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "inject=renameat:signal=KILL:when=%d" % point,
                        self.binary, *writer.apply_args(root, tx, ds)], capture_output=True)
        if writer.pending(root) != tx:
            sys.exit("syscall failure: %s stopped at renameat %d left no pending transaction" % (writer.name, point))
        return tx


class Flow:
    """One command of a flow: `lay(flows, root)` lays the repository down and
    returns (arguments with the root as ".", the writer's name, the transaction,
    the recovery action) or, for a command that only reads, its arguments and
    Nones."""

    def __init__(self, rel, lay):
        self.rel, self.lay = rel, lay


def recovering(name, action):
    def lay(flows, root):
        tx = flows.half_applied(name, root)
        verb = ["adopt", "materialize", "recover"] if name == "Materialize" else ["integration", "recover"]
        return verb + ["--repo-root", ".", "--transaction", tx, "--action", action], name, tx, action
    return lay


def installed(args):
    def lay(flows, root):
        writer, _, _ = flows.writers["Integration"]
        tx, ds = writer.plan(root)
        code, out, err = flows.run(*writer.apply_args(root, tx, ds))
        assert code == 0, out + err
        return args, None, None, None
    return lay


def applying(flows, root):
    writer, _, _ = flows.writers["Materialize"]
    tx, ds = writer.plan(root)
    args = writer.apply_args(".", tx, ds)
    return args, "Materialize", tx, "rollback"


FLOWS = [
    Flow("flow/materialize-half-applied-resume", recovering("Materialize", "resume")),
    Flow("flow/materialize-half-applied-rollback", recovering("Materialize", "rollback")),
    Flow("flow/integration-half-applied-resume", recovering("Integration", "resume")),
    Flow("flow/integration-half-applied-rollback", recovering("Integration", "rollback")),
    Flow("flow/status", installed(["status", "--repo-root", "."])),
    Flow("flow/next", installed(["next", "--repo-root", "."])),
    Flow("flow/integration-check", installed(["integration", "check", "--tool", "claude", "--repo-root", "."])),
    Flow("flow/materialize-apply", applying),
]


def run_flow(flows, flow, parent, prefix):
    """Lays the flow down in a fresh repository below `parent` and runs its command under `prefix`."""
    root = os.path.realpath(tempfile.mkdtemp(prefix="repo-", dir=parent))
    args, writer, tx, action = flow.lay(flows, root)
    before = flow_tree(root)
    proc = subprocess.run(prefix + [flows.binary] + args, capture_output=True, cwd=root, timeout=60)
    return root, (writer, tx, action), before, proc, flow_tree(root)


def check_flow(flows, flow, call, name, when, normal):
    """Runs the flow with occurrence `when` of `call` failing with errno `name`; returns a problem or None."""
    reason = os.strerror(getattr(errno, name)).lower()
    with tempfile.TemporaryDirectory(prefix="corvane-syscall-") as parent:
        try:
            root, (writer, tx, action), before, proc, after = run_flow(
                flows, flow, parent, ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + call,
                                      "-e", "inject=%s:error=%s:when=%s" % (call, name, when)])
        except subprocess.TimeoutExpired:
            return "hangs"
        stdout, stderr = masked(proc.stdout, root), masked(proc.stderr, root)
        normal_stdout, normal_stderr, normal_exit, normal_tree = normal
        if proc.returncode < 0:
            return "ends by signal %d" % -proc.returncode
        if (stdout, stderr, proc.returncode) == (normal_stdout, normal_stderr, normal_exit):
            if after != normal_tree:
                return "the normal answer with another tree: %s" % (after,)
            return None
        line = proc.stderr.decode("utf-8", "replace")
        named = proc.returncode == 1 and proc.stdout == b"" and line.count("\n") == 1 and reason in line
        failed_step = step_class(proc.stdout) if writer else None
        if writer and proc.returncode == 1 and proc.stdout == b"" and line in STEP_LINES:
            failed_step = line.strip()
        if not named and not failed_step:
            return "exit %d, stderr %r, stdout %r" % (proc.returncode, line.strip()[:160], proc.stdout[:160])
        if writer is None:
            return None if after == before else "named the failure but changed the tree: %s" % (after,)
        # A transaction stopped part way or at a failed step: the next recovery
        # finishes it wholly, one way or the other.
        kind, _, whole = flows.writers[writer]
        problems = journaled_writers.recover_whole(kind, root, tx, action, whole)
        if problems:
            return "%s; then: %s" % (failed_step or line.strip()[:120], "; ".join(problems)[:300])
    return None


def flow_jobs(flows, flow):
    """Returns the normal answer of the flow and the failures to try on it."""
    with tempfile.TemporaryDirectory(prefix="corvane-syscall-") as parent:
        root, _, _, proc, after = run_flow(flows, flow, parent, [])
        normal = (masked(proc.stdout, root), masked(proc.stderr, root), proc.returncode, after)
        trace = os.path.join(parent, "trace")
        calls = FLOW_CALLS[:-1] + ["newfstatat"]
        root, *_ = run_flow(flows, flow, parent, ["strace", "-qq", "-s", "4096", "-o", trace,
                                                  "-e", "trace=" + ",".join(calls + ["set_robust_list"])])
        counts = started_calls(trace, calls, root)
    return normal, flow_injections(*counts)


def main():
    args = sys.argv[1:]
    if not args:
        print("usage: syscall_failure.py <corvane binary> [case filter]", file=sys.stderr)
        return 2
    if shutil.which("strace") is None:
        print("syscall failure: strace is not installed")
        return 77
    binary = os.path.abspath(args[0])
    pattern = args[1] if len(args) > 1 else ""
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"], capture_output=True)
    if probe.returncode != 0:
        print("syscall failure: strace cannot trace here: %s" % probe.stderr.decode().strip())
        return 77
    jobs = []
    for rel in CASES:
        if pattern not in rel:
            continue
        path = os.path.join(HERE, rel)
        case = Case(binary, rel, path)
        with tempfile.TemporaryDirectory(prefix="corvane-syscall-") as parent:
            work = os.path.join(parent, "w")
            os.mkdir(work)
            _, proc, after = case.run([], work)
            normal = (proc.stdout, proc.stderr, proc.returncode, after)
            shutil.rmtree(work)
            os.mkdir(work)
            skipped, total, _ = loader_calls(case, work)
            flow = None
            if rel.startswith(TRANSACTIONS):
                shutil.rmtree(work)
                os.mkdir(work)
                flow = loader_calls(case, work, FLOW_CALLS[:-1] + ["newfstatat"])
        if flow:
            for call, name, form in flow_injections(*flow, sample=False):
                jobs.append((case, call, name, form, normal))
        for call in CALLS:
            occurrences = total.get(call, 0) - skipped.get(call, 0)
            for name in ERRNOS[call]:
                for k in range(1, occurrences + 1):
                    when = skipped.get(call, 0) + k
                    for form in ("%d" % when, "%d+" % when):
                        jobs.append((case, call, name, form, normal))
    failed = 0
    workers = max(1, min(4, os.cpu_count() or 1))
    with tempfile.TemporaryDirectory(prefix="corvane-flows-") as shared:
        flow_list = [f for f in FLOWS if pattern in f.rel]
        flows = Flows(binary, shared) if flow_list else None
        for flow in flow_list:
            normal, injections = flow_jobs(flows, flow)
            jobs += [(flow, call, name, form, normal) for call, name, form in injections]

        def one(job):
            if isinstance(job[0], Flow):
                return check_flow(flows, *job)
            return check(*job)

        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            for (case, call, name, form, _), problem in zip(jobs, pool.map(one, jobs)):
                if problem:
                    failed += 1
                    print("FAIL %s: %s %s at %s: %s" % (case.rel, call, name, form, problem))
    print("%d runs, %d failed" % (len(jobs), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
