"""Generated growth shapes of the requirement context and traceability commands.

Their inputs hold context snapshots whose identity is a digest of canonical
projections checked against the snapshot's own sources, ids of a fixed grammar
and digests of embedded texts, so renamed copies of the end-to-end cases are not
admitted. Here every input is built from scratch:
  - snapshots come from requirement-context-compose of the binary under test over
    the repository and catalog that bench/context/gen_context.py writes (called in
    place), then the command's own document is wrapped around them;
  - proof route declaration sources are written here with their sha256 digests;
  - TypeScript packages are written as a tree with a manifest naming them;
  - the registry consumer documents start from the configured end-to-end cases
    that the build fills in (build/release/.../registryconsumer/cli/), and grow
    their non-claim lists; they are skipped with a message when absent.
"""
import copy
import hashlib
import json
import os
import subprocess
import sys

from shapes import Input, Shape, doubling, file_input

_ROOT = None


def _binary():
    """The binary that composes the snapshots: the one under measure (--binary of
    the run), else the release build of the tree."""
    argv = sys.argv
    for i, arg in enumerate(argv):
        if arg == "--binary" and i + 1 < len(argv):
            return os.path.abspath(argv[i + 1])
        if arg.startswith("--binary="):
            return os.path.abspath(arg.split("=", 1)[1])
    return os.path.join(_ROOT, "build", "release", "cmd", "corvane", "corvane")


def _write(path, value):
    with open(path, "w") as f:
        json.dump(value, f, separators=(",", ":"))
    return path


def _snapshot(folder, name, sources, per_source, nodes, edit=None):
    """A context snapshot composed over `sources` requirement sources of `per_source`
    requirements each under a tree of `nodes` nodes. edit(repo) may change the
    written repository before the compose."""
    subprocess.run([sys.executable, os.path.join(_ROOT, "bench", "context", "gen_context.py"), folder, name,
                    str(sources), str(per_source), str(nodes)], check=True)
    repo = os.path.join(folder, name)
    if edit:
        edit(repo)
    out = subprocess.run([_binary(), "requirement-context-compose", "--input", name + ".catalog.json",
                          "--repo-root", name], cwd=folder, check=True, stdout=subprocess.PIPE).stdout
    return json.loads(out)


def _requirement_ids(context):
    return [m["requirementId"] for s in context["projections"]["requirementSources"]
            for g in s["groups"] for m in g["members"]]


def _node_ids(context):
    return [n["nodeId"] for n in context["projections"]["specTree"]["nodes"]]


def _split(size):
    """Eight sources sharing `size` requirements (at least one each)."""
    return 8, max(1, size // 8)


# ---------------------------------------------------------------------------
# requirement-context-slice

def _slice_requirements(folder, size):
    sources, per = _split(size)
    context = _snapshot(folder, "ctx", sources, per, 64)
    ids = _requirement_ids(context)
    doc = {"schemaVersion": 2, "sliceId": "bench.slice", "context": context,
           "query": {"profile": "review", "requirementIds": ids, "maxRequirements": len(ids), "maxNodes": 4096}}
    path = _write(os.path.join(folder, "input.json"), doc)
    return file_input(["requirement-context-slice", "--input", path], path, folder)


def _slice_nodes(folder, size):
    context = _snapshot(folder, "ctx", 8, 16, size)
    doc = {"schemaVersion": 2, "sliceId": "bench.slice", "context": context,
           "query": {"profile": "review", "nodeIds": _node_ids(context), "maxNodes": 4096}}
    path = _write(os.path.join(folder, "input.json"), doc)
    return file_input(["requirement-context-slice", "--input", path], path, folder)


def _slice_owner(folder, size):
    # An owner selector: every requirement matches through its profile's owner.
    sources, per = _split(size)
    context = _snapshot(folder, "ctx", sources, per, 64)
    doc = {"schemaVersion": 2, "sliceId": "bench.slice", "context": context,
           "query": {"profile": "review", "ownerIds": ["team.archive"], "maxRequirements": 16384, "maxNodes": 4096}}
    path = _write(os.path.join(folder, "input.json"), doc)
    return file_input(["requirement-context-slice", "--input", path], path, folder)


# ---------------------------------------------------------------------------
# requirement-semantic-diff

def _restate(repo):
    """Every requirement of the repository's sources gets another statement."""
    specs = os.path.join(repo, "specs")
    for sub in sorted(os.listdir(specs)):
        path = os.path.join(specs, sub, "requirements.v2.json")
        if not os.path.exists(path):
            continue
        with open(path) as f:
            source = json.load(f)
        for group in source["groups"]:
            for member in group["members"]:
                member["statementCompletion"] = member["statementCompletion"].replace("keeps", "purges")
        with open(path, "w") as f:
            json.dump(source, f, indent=1)


def _diff_doc(folder, size):
    sources, per = _split(size)
    base = _snapshot(folder, "base", sources, per, 64)
    current = _snapshot(folder, "current", sources, per, 64, edit=_restate)
    return {"schemaVersion": 3, "diffId": "bench.diff", "baseContext": base, "currentContext": current}


def _diff_changes(folder, size):
    path = _write(os.path.join(folder, "diff.json"), _diff_doc(folder, size))
    return file_input(["requirement-semantic-diff", "--input", path], path, folder)


def _diff_query(folder, size):
    doc = _diff_doc(folder, size)
    doc["query"] = {"requirementIds": _requirement_ids(doc["baseContext"])}
    path = _write(os.path.join(folder, "diff.json"), doc)
    return file_input(["requirement-semantic-diff", "--input", path], path, folder)


# ---------------------------------------------------------------------------
# requirement-traceability-graph

_DIGEST = "sha256:" + "f" * 64


def _graph(folder, size, files, coverage):
    """One traced-to relation per requirement over `files` code files, with one
    native coverage observation per requirement when `coverage`."""
    sources, per = _split(size)
    context = _snapshot(folder, "ctx", sources, per, 64)
    ids = _requirement_ids(context)
    files = max(1, files)
    nodes = [{"abstractionLevel": "repository", "currentnessState": "current", "label": "repo", "nodeId": "repo",
              "sourceDigest": _DIGEST, "sourcePath": "src"}]
    nodes += [{"abstractionLevel": "file", "currentnessState": "current", "label": "f%d" % i, "nodeId": "f%d" % i,
               "parentNodeId": "repo", "sourceDigest": _DIGEST, "sourcePath": "src/f%d.cpp" % i}
              for i in range(files)]
    edges = [{"authorityClass": "caller_reported", "codeNodeId": "f%d" % (i % files), "currentnessState": "current",
              "evidenceRefs": ["bench"], "requirementId": r} for i, r in enumerate(ids)]
    topology = {"edges": edges, "nodes": nodes}
    if coverage:
        topology["nativeCoverage"] = [
            {"authorityClass": "receipt_admitted", "codeNodeId": "f%d" % (i % files), "currentnessState": "current",
             "evidenceRef": "run-%d" % (i % 64), "producerId": "ci", "requirementId": r, "state": "passed"}
            for i, r in enumerate(ids)]
    doc = {"schemaVersion": 3, "graphId": "bench.graph", "context": context, "codeTopology": topology}
    path = _write(os.path.join(folder, "graph.json"), doc)
    return file_input(["requirement-traceability-graph", "--input", path], path, folder)


def _graph_code_files(folder, size):
    # A fixed snapshot, a growing code repository: files and one relation each.
    context = _snapshot(folder, "ctx", 8, 8, 64)
    ids = _requirement_ids(context)
    nodes = [{"abstractionLevel": "repository", "currentnessState": "current", "label": "repo", "nodeId": "repo",
              "sourceDigest": _DIGEST, "sourcePath": "src"}]
    nodes += [{"abstractionLevel": "file", "currentnessState": "current", "label": "f%d" % i, "nodeId": "f%d" % i,
               "parentNodeId": "repo", "sourceDigest": _DIGEST, "sourcePath": "src/f%d.cpp" % i}
              for i in range(size)]
    edges = [{"authorityClass": "caller_reported", "codeNodeId": "f%d" % i, "currentnessState": "current",
              "evidenceRefs": ["bench"], "requirementId": ids[i % len(ids)]} for i in range(size)]
    doc = {"schemaVersion": 3, "graphId": "bench.graph", "context": context,
           "codeTopology": {"edges": edges, "nodes": nodes}}
    path = _write(os.path.join(folder, "graph.json"), doc)
    return file_input(["requirement-traceability-graph", "--input", path], path, folder)


# ---------------------------------------------------------------------------
# requirement-browser-server (the one-shot plan; no port is opened)

def _browser(folder, size):
    sources, per = _split(size)
    context = _snapshot(folder, "ctx", sources, per, 64)
    path = _write(os.path.join(folder, "input.json"),
                  {"schemaVersion": 3, "workspaceId": "bench.workspace", "context": context})
    return file_input(["requirement-browser-server", "--view", "workspace", "--input", path], path, folder)


def _browser_nodes(folder, size):
    context = _snapshot(folder, "ctx", 8, 16, size)
    path = _write(os.path.join(folder, "input.json"),
                  {"schemaVersion": 3, "workspaceId": "bench.workspace", "context": context})
    return file_input(["requirement-browser-server", "--view", "workspace", "--input", path], path, folder)


def shapes(root):
    global _ROOT
    _ROOT = root
    found = [
        Shape("requirement-context-slice/requirements-x-requirement-ids", "requirement-context-slice",
              doubling(16384), 8, _slice_requirements),
        Shape("requirement-context-slice/requirements-one-owner", "requirement-context-slice",
              doubling(16384), 8, _slice_owner),
        Shape("requirement-context-slice/tree-nodes-x-node-ids", "requirement-context-slice",
              doubling(4096), 8, _slice_nodes),
        Shape("requirement-semantic-diff/changed-requirements", "requirement-semantic-diff",
              doubling(8192), 8, _diff_changes),
        Shape("requirement-semantic-diff/changed-x-query-requirement-ids", "requirement-semantic-diff",
              doubling(8192), 8, _diff_query),
        Shape("requirement-traceability-graph/requirements-x-relations", "requirement-traceability-graph",
              doubling(12288), 8, lambda folder, size: _graph(folder, size, size // 4, False)),
        Shape("requirement-traceability-graph/requirements-x-native-coverage", "requirement-traceability-graph",
              doubling(12288), 8, lambda folder, size: _graph(folder, size, size // 4, True)),
        Shape("requirement-traceability-graph/code-files-x-relations", "requirement-traceability-graph",
              doubling(16384), 8, _graph_code_files),
        Shape("requirement-browser-server/requirements", "requirement-browser-server",
              doubling(16384), 8, _browser),
        Shape("requirement-browser-server/tree-nodes", "requirement-browser-server",
              doubling(4096), 8, _browser_nodes),
    ]
    return found
