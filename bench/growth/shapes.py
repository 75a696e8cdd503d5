"""The shapes of bench/growth/run: one generator per family of inputs.

A shape names a command, four doubling sizes and a way to lay down its input at a
size. An input is either one JSON document (compared with `jq -c .` on the same
file) or a repository tree (compared with a listing of the same folders).
"""
import os
import shutil
import subprocess
import sys


class Input:
    """A laid-down input: the arguments after the binary, the working directory,
    an optional standard input file, its size in bytes and the command that does
    the comparable plain work (decoding the file, listing the folders)."""

    def __init__(self, args, cwd, nbytes, baseline, stdin_path=None, baseline_stdin=None, before_each=None,
                 env=None):
        self.args = args
        self.cwd = cwd
        self.nbytes = nbytes
        self.baseline = baseline
        self.stdin_path = stdin_path
        self.baseline_stdin = baseline_stdin
        # Called with no arguments before every run of the input, outside the
        # timing: a command that changes the tree it reads gets its tree back.
        self.before_each = before_each
        # Variables set for the command beside the inherited ones (None: none).
        self.env = env


class Shape:
    """name: shown in the table; sizes: the four doubling sizes before scaling;
    tiny: the size whose peak memory stands for the process's own; make(dir, size)
    lays the input down in an empty folder and returns an Input; expect: the exit
    codes the smoke run accepts at the smallest size, for a shape whose input is
    meant to be refused there (None: admitted, see the run's --smoke);
    calibration: what the run's --calibrate does with a pattern shape, "past"
    (grow it until the work limit refuses it) or "share" (the share of the
    limit its largest size counts), None for every other shape."""

    def __init__(self, name, command, sizes, tiny, make, note="", expect=None, calibration=None):
        self.name = name
        self.command = command
        self.sizes = sizes
        self.tiny = tiny
        self.make = make
        self.note = note
        self.expect = expect
        self.calibration = calibration

    def scaled(self, scale):
        return [max(1, int(round(size * scale))) for size in self.sizes]


def doubling(largest):
    return [largest // 8, largest // 4, largest // 2, largest]


def file_input(args, path, cwd):
    return Input(args, cwd, os.path.getsize(path), ["jq", "-c", ".", path])


# ---------------------------------------------------------------------------
# The generators of the shared growth notes, called in place from the project's
# root (they read base fixtures under tests/cli/ or beside themselves).

# (name, command route, generator and its leading arguments, size arguments, largest size)
# Each size argument is "N" for the size itself or a fixed text. The largest sizes
# keep today's slowest shapes at a few seconds.
REPRO_ROWS = [
    ("glob-long-pattern", "selective-gate-plan", ["long_glob.py"], ["N"], 20000),
    ("glob-long-pattern-paths", "selective-gate-plan", ["long_glob.py"], ["N", "200"], 4000),
    ("glob-long-pattern", "impact", ["long_glob_other.py"], ["impact", "N"], 10000),
    ("glob-long-pattern", "repo-profile-admission", ["long_glob_other.py"], ["repo-profile", "N"], 10000),
    ("triggered-rules-x-paths", "selective-gate-plan", ["selective_gate_plan.py"], ["triggered", "N"], 6000),
    ("generated-rules", "selective-gate-plan", ["selective_gate_plan.py"], ["generated", "N"], 20000),
    ("edges-x-fallbacks", "selective-gate-plan", ["selective_gate_plan.py"], ["edges", "N"], 3200),
    ("generated-rules-x-paths", "impact", ["impact_rules.py"], ["N", "N"], 6000),
    ("matchers-x-commands", "repo-profile-admission", ["repo_profile.py"], ["matchers", "N"], 3200),
    ("globs-x-tracked-files", "repo-profile-admission", ["repo_profile.py"], ["globs", "N"], 10000),
    ("surfaces-routes-delegations", "binding-partition", ["binding_partition.py"], ["N"], 8000),
    ("owners-x-surfaces", "requirement-coverage-input-compose", ["coverage_compose.py"], ["N"], 100000),
    ("packages-x-fields", "workspace-manifest-facts", ["workspace_manifest.py"], ["N"], 10000),
    ("packages-x-scripts", "workspace-registry", ["workspace_registry.py"], ["N"], 1400),
    ("commands-one-lock", "witness-scheduler-plan", ["witness_scheduler.py"], ["N"], 2000),
]


def repro_shapes(root, repro_dir):
    shapes = []
    for name, command, generator, size_args, largest in REPRO_ROWS:
        script = os.path.join(repro_dir, generator[0]) if repro_dir else None
        if not script or not os.path.exists(script):
            continue

        def make(folder, size, command=command, script=script, size_args=size_args):
            path = os.path.join(folder, "input.json")
            argv = [sys.executable, script, path] + [str(size) if a == "N" else a for a in size_args]
            subprocess.run(argv, cwd=root, check=True)
            return file_input(command.split() + ["--input", path], path, folder)

        shapes.append(Shape("%s/%s" % (command, name), command, doubling(largest), 4, make))

    # The project's own changed-path generator: linear, but heavy in memory.
    def make_cps(folder, size):
        path = os.path.join(folder, "input.json")
        subprocess.run([sys.executable, os.path.join(root, "bench", "impact", "gen.py"), "cps", path, str(size)],
                       cwd=root, check=True, stdout=subprocess.DEVNULL)
        return file_input(["changed-path-set", "--input", path], path, folder)

    shapes.append(Shape("changed-path-set/paths", "changed-path-set", doubling(80000), 4, make_cps))
    return shapes


# ---------------------------------------------------------------------------
# Repository trees: an adopted copy of the bundled example with many entries in
# the folders that the repository commands read.

# (name, command arguments, kinds of entries[, largest]); each kind at up to 16,000
# entries in each of the root, specs/ and the project folder (2,000 to 16,000 by
# doublings, below the 16,384 entries a folder may hold for an exact lookup). The
# repository commands read named files in those folders only (the inventory does
# not walk the tree, and refuses a root of more than 4,096 entries).
TREE_ROWS = [
    ("status", ["status"], ["nonascii", "ascii", "symlinks"]),
    ("next", ["next"], ["nonascii", "ascii"]),
    ("view", ["view"], ["nonascii", "ascii"]),
    ("repository-inventory", ["repository-inventory"], ["nonascii", "ascii"], 4000),
    ("adopt plan", ["adopt", "plan", "--mode", "audit-from-code"], ["nonascii", "ascii"], 4000),
    ("integration check", ["integration", "check", "--tool", "claude"], ["nonascii", "ascii"]),
    ("integration plan", ["integration", "plan", "--tool", "claude", "--operation", "update"], ["nonascii", "ascii"]),
]
TREE_LARGEST = 16000
TREE_FOLDERS = ["", "specs", "tessal"]


# The plain work a tree command is compared with: list the same folders and make
# each name's portable key (NFC, then full case folding), as an exact lookup in
# a folder must for every name that could match.
_KEYED_LISTING = """import os, sys, unicodedata
for folder in sys.argv[1:]:
    for name in os.listdir(folder):
        unicodedata.normalize("NFC", name).casefold()
"""


def _fill_flat(repo, count, kind):
    """count entries of one kind in each listed folder; returns the bytes of their names.
    nonascii: names that need decoding, each with a combining letter (e and U+0301)
    and a precomposed one (U+00E9); ascii: names as long as the routed file names,
    so a length test alone does not set them apart; symlinks: a ring of links."""
    names = 0
    for sub in TREE_FOLDERS:
        folder = os.path.join(repo, sub)
        for i in range(count):
            if kind == "symlinks":
                name = "loop%06d" % i
                os.symlink("loop%06d" % ((i + 1) % count), os.path.join(folder, name))
            else:
                name = "e\u0301t\u00e9-%06d" % i if kind == "nonascii" else ("r%019d" % i)[:20]
                open(os.path.join(folder, name), "w").close()
            names += len(name.encode())
    return names


def tree_shapes(adopted):
    """adopted() returns the path of an adopted copy of the example (made once)."""
    shapes = []

    def copy(folder):
        repo = os.path.join(folder, "repo")
        shutil.copytree(adopted(), repo, symlinks=True)
        return repo

    for name, args, kinds, *largest in TREE_ROWS:
        for kind in kinds:
            def make(folder, size, args=args, kind=kind):
                repo = copy(folder)
                names = _fill_flat(repo, size, kind)
                listing = [sys.executable, "-S", "-c", _KEYED_LISTING] + [os.path.join(repo, sub) for sub in TREE_FOLDERS]
                return Input(args + ["--repo-root", repo], folder, max(names, 1), listing)

            shapes.append(Shape("%s/tree-%s-entries" % (name.replace(" ", "-"), kind), name,
                                doubling(largest[0] if largest else TREE_LARGEST), 0, make))
    return shapes


# ---------------------------------------------------------------------------
# Generated families: every module bench/growth/gen_*.py defines shapes(root),
# which returns its Shape list (root is the project's root). A family that needs
# corvane to write its inputs (identities, composed snapshots) calls binary().

_BINARY = None


def binary():
    """The binary under measure (the run's --binary)."""
    return _BINARY


def generated_shapes(root, measured):
    global _BINARY
    _BINARY = measured
    import importlib
    here = os.path.dirname(os.path.abspath(__file__))
    shapes = []
    for name in sorted(os.listdir(here)):
        if name.startswith("gen_") and name.endswith(".py"):
            shapes += importlib.import_module(name[:-3]).shapes(root)
    return shapes
