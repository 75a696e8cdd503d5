"""Growth shapes of the views whose result is many times their input, which
are written as they are made into the held result or the published file:

  - the spec tree view of a tree whose every label is a long run of "<&", the
    text that the page, its own copy and its Markdown download escape the
    most (HTML and Markdown to standard output, HTML published with --output);
  - the coverage view of one scenario bound to many witnesses of one test
    file (HTML and JSON).

What grows is the count of nodes (each label 7,000 bytes, so that the largest
tree is near the 32 MiB input cap) and the count of witnesses.
"""
import json
import os

from shapes import Shape, doubling, file_input

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
COVERAGE_CASE = os.path.join(ROOT, "tests", "cli", "requirement-coverage-view", "scenario-with-two-witnesses-json",
                             "patch")
LABEL = "<&" * 3500


def _tree(nodes):
    def node(node_id, kind, order):
        return {"nodeId": node_id, "nodeKind": kind, "label": LABEL, "displayOrder": order,
                "sourceRefs": [{"sourceRefId": "ref." + node_id, "sourceRefKind": "source_id",
                                "sourceRole": "requirements", "sourceId": "SRC." + node_id}],
                "callerAnnotations": []}
    children = ["mod.m%06d" % i for i in range(nodes)]
    return {"schemaVersion": 2, "treeId": "tree.long-labels", "rootNodeId": "cap.root", "callerAnnotations": [],
            "nodes": [node("cap.root", "capability_spec", 1)] +
                     [node(c, "module_spec", i + 1) for i, c in enumerate(children)],
            "edges": [{"parentNodeId": "cap.root", "childNodeId": c} for c in children],
            "overlays": []}


def _coverage(witnesses):
    # The case's own input (its patch replaces the whole document), with more
    # witnesses of its first scenario, all in its first test file.
    with open(COVERAGE_CASE) as f:
        doc = json.loads(f.read().split(" ", 2)[2])
    bindings = doc["requirementProofBinding"]["bindings"]
    for i in range(witnesses):
        more = dict(bindings[0])
        more["witnessId"] = "cart_test_%06d" % i
        bindings.append(more)
    return doc


def _make(document, tail):
    def make(folder, size):
        path = os.path.join(folder, "input.json")
        with open(path, "w") as f:
            json.dump(document(size), f, separators=(",", ":"))
        return file_input(tail[:1] + ["--input", "input.json"] + tail[1:], path, folder)
    return make


# (shape name, document, arguments with the command first, largest size)
ROWS = [
    ("spec-tree-view/long-labels-html", _tree, ["requirement-spec-tree-view", "--format", "html"], 4000),
    ("spec-tree-view/long-labels-markdown", _tree, ["requirement-spec-tree-view", "--format", "markdown"], 4000),
    ("spec-tree-view/long-labels-output-html", _tree,
     ["requirement-spec-tree-view", "--format", "html", "--output", "views/tree.html"], 4000),
    ("coverage-view/witnesses-of-one-scenario-html", _coverage,
     ["requirement-coverage-view", "--format", "html"], 30000),
    ("coverage-view/witnesses-of-one-scenario-json", _coverage,
     ["requirement-coverage-view", "--format", "json"], 30000),
]


def shapes(root):
    return [Shape("gen/" + name, args[0], doubling(largest), 1, _make(document, args))
            for name, document, args, largest in ROWS]
