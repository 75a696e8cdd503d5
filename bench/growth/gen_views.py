"""Growth shapes of the view formats that the inflated end-to-end shapes do not
reach: the proof view's JSON and Markdown (and every format of its structured
input), and the spec tree view published with --output.

Each input is the document of the end-to-end case the HTML shape inflates,
inflated the same way (inflate.py's union of k renamed copies); only the
format and the output flags differ. The first inflation variant that keeps the
case passing at k=2 is taken, as inflate.py's own choice does.
"""
import json
import os
import shutil
import subprocess
import tempfile

import inflate
from shapes import Input, Shape, binary, doubling

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# (shape name, command, case, arguments that replace the case's from --format on)
ROWS = [
    ("proof-view/compact-json", "requirement-proof-view", "html-compact",
     ["--format", "json", "--local-environment-class", "ci", "--local-environment-class", "linux"]),
    ("proof-view/compact-markdown", "requirement-proof-view", "html-compact",
     ["--format", "markdown", "--local-environment-class", "ci", "--local-environment-class", "linux"]),
    ("proof-view/structured-json", "requirement-proof-view", "html-structured",
     ["--format", "json", "--scope", "graph"]),
    ("proof-view/structured-markdown", "requirement-proof-view", "html-structured",
     ["--format", "markdown", "--scope", "graph"]),
    ("proof-view/structured-html", "requirement-proof-view", "html-structured",
     ["--format", "html", "--scope", "graph"]),
    ("spec-tree-view/output-html", "requirement-spec-tree-view", "html",
     ["--format", "html", "--output", "views/tree.html"]),
    ("spec-tree-view/output-json", "requirement-spec-tree-view", "html",
     ["--format", "json", "--output", "views/tree.json"]),
    ("spec-tree-view/output-markdown", "requirement-spec-tree-view", "html",
     ["--format", "markdown", "--output", "views/tree.md"]),
]


class _Case:
    """The case's document, inflated with the first variant that keeps it passing."""

    def __init__(self, command, name):
        self.command = command
        self.name = name
        self.rc = None
        self.case = None
        self.doc = None
        self.variant = None

    def load(self):
        if self.case is not None:
            return
        self.rc = inflate.load_cases(ROOT)
        (self.case,) = [c for c in inflate.passing_cases(ROOT, self.rc)
                        if c.command == self.command and c.name == self.name]
        scratch = tempfile.mkdtemp(prefix="gen-views-")
        try:
            self.doc = json.loads(inflate.lay_down(self.rc, self.case, scratch).decode("utf-8"))
        finally:
            shutil.rmtree(scratch)

    def case_with(self, tail):
        c = self.case
        args = c.args[:c.args.index("--format")] + tail
        return inflate.Case(c.command, c.name, c.folder, c.chain, args, c.input_arg)

    def choose(self, case, folder):
        if self.variant is not None:
            return self.variant
        for variant in inflate.VARIANTS:
            trial = os.path.join(folder, "choose")
            os.makedirs(trial)
            inp = inflate.InflatedShape(self.rc, case, variant, self.doc)(trial, 2)
            proc = subprocess.run([binary()] + inp.args, cwd=inp.cwd, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
            shutil.rmtree(trial)
            if proc.returncode == 0:
                self.variant = variant
                return variant
        raise RuntimeError("no inflation of %s/%s stays passing" % (self.command, self.name))

    def largest(self):
        """Copies whose input is about inflate.TARGET_BYTES, a multiple of 8."""
        self.load()
        one = len(inflate.dump(inflate.inflate(self.doc, 1, inflate.VARIANTS[0])))
        two = len(inflate.dump(inflate.inflate(self.doc, 2, inflate.VARIANTS[0])))
        return max(8, (inflate.TARGET_BYTES // max(two - one, 1)) // 8 * 8)


def _make(source, tail):
    def make(folder, size):
        source.load()
        case = source.case_with(tail)
        variant = source.choose(case, folder)
        return inflate.InflatedShape(source.rc, case, variant, source.doc)(folder, size)
    return make


def shapes(root):
    sources = {}
    out = []
    for name, command, case, tail in ROWS:
        source = sources.setdefault((command, case), _Case(command, case))
        out.append(Shape("gen/" + name, command, doubling(source.largest()), 1, _make(source, tail)))
    return out
