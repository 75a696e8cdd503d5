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
import hashlib
import json
import os
import subprocess
import sys

from shapes import Input, Shape, binary, doubling, file_input

_ROOT = None


def _binary():
    return binary()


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
    """Eight sources sharing `size` requirements; a group holds at least two."""
    return 8, max(2, size // 8)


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


def _graph_code_sources(folder, size):
    # Code files whose contents come along: each file node's digest is that of
    # its content, and a source range inside it carries the relation.
    context = _snapshot(folder, "ctx", 8, 8, 64)
    ids = _requirement_ids(context)
    nodes = [{"abstractionLevel": "repository", "currentnessState": "current", "label": "repo", "nodeId": "repo",
              "sourceDigest": _DIGEST, "sourcePath": "src"}]
    sources, edges = [], []
    for i in range(size):
        path = "src/f%d.ts" % i
        content = "export const value%d = %d;\nexport function check%d(n: number) { return n > %d; }\n" % (i, i, i, i)
        digest = "sha256:" + hashlib.sha256(content.encode()).hexdigest()
        sources.append({"path": path, "content": content})
        nodes.append({"abstractionLevel": "file", "currentnessState": "current", "label": "f%d" % i, "nodeId": "f%d" % i,
                      "parentNodeId": "repo", "sourceDigest": digest, "sourcePath": path})
        nodes.append({"abstractionLevel": "source_range", "byteStart": 0, "byteEnd": 12, "currentnessState": "current",
                      "label": "r%d" % i, "nodeId": "r%d" % i, "parentNodeId": "f%d" % i, "sourceDigest": digest,
                      "sourcePath": path, "symbolId": "sym.%d" % i})
        edges.append({"authorityClass": "caller_reported", "codeNodeId": "r%d" % i, "currentnessState": "current",
                      "evidenceRefs": ["bench"], "requirementId": ids[i % len(ids)]})
    doc = {"schemaVersion": 3, "graphId": "bench.graph", "context": context, "codeSources": sources,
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


# ---------------------------------------------------------------------------
# requirement-proof-source-set

_ENVELOPE = {
    "schemaVersion": 2, "contractKind": "requirement_proof_route_declaration_source",
    "contractId": "bench.proof-routes", "authorityState": "caller_owned_requirement_proof_route_source",
    "normalizationProfile": "json/v2:utf8+lf+declaration-row-arrays", "nonClaims": ["Routes are declared, not run."],
    "surfaceColumns": ["surface_id", "required_environment_classes", "preconditioned_environment_classes"],
    "bindingColumns": ["requirement_id", "surface_id", "scenario_id", "invariant_role", "owned_invariant",
                       "blocking_status", "required_environment_classes", "positive_witness",
                       "falsification_witness", "verify_commands", "declared_mutation_resistance_claim_id"],
    "witnessColumns": ["selector", "environment_classes", "verify_commands", "resolution_order_index"],
}


def _snake(envelope):
    return {"schema_version": envelope["schemaVersion"], "contract_kind": envelope["contractKind"],
            "contract_id": envelope["contractId"], "authority_state": envelope["authorityState"],
            "normalization_profile": envelope["normalizationProfile"], "non_claims": envelope["nonClaims"],
            "surface_columns": envelope["surfaceColumns"], "binding_columns": envelope["bindingColumns"],
            "witness_columns": envelope["witnessColumns"]}


def _contract_text(surfaces, bindings):
    """The contract source of `surfaces` surfaces and `bindings` bindings spread
    over them, in the pretty form of its declaration rows."""
    doc = _snake(_ENVELOPE)
    doc["surfaces"] = [["api%05d" % i, ["ci"], []] for i in range(surfaces)]
    doc["bindings"] = []
    for i in range(bindings):
        surface = "api%05d" % (i % surfaces)
        doc["bindings"].append([
            "REQ_c%05d" % i, surface, "%s::case%05d.ok" % (surface, i), "primary", "flow%05d" % i, "blocking", ["ci"],
            ["tests/c_test.cpp::ok%05d" % i, ["ci"], ["make test"], 0],
            ["tests/c_test.cpp::bad%05d" % i, ["ci"], ["make test-neg"], 1],
            ["make verify"], "claim.c%05d" % i])
    return json.dumps(doc, indent=2) + "\n"


def _fragment_text(source_id, index):
    doc = {"schema_version": 2, "contract_kind": "requirement_proof_route_declaration_fragment",
           "contract_id": "requirement-proof-route-declarations/fragment/v3",
           "authority_state": "caller_owned_requirement_proof_route_fragment",
           "normalization_profile": "json/v2:utf8+lf+owner-defaulted-declaration-row-arrays",
           "source_id": source_id, "surfaces": [[source_id, [], []]],
           "bindings": [["REQ_f%05d" % index, "renders%05d" % index, "primary", "blocking", [],
                         ["tests/f_test.cpp::renders%05d" % index, 0], ["tests/f_test.cpp::rejects%05d" % index, 1],
                         ["make page"], "claim.f%05d" % index]]}
    return json.dumps(doc, indent=2) + "\n"


def _source_set(folder, texts, projection):
    """texts: (source id, path, role, text) rows; each row of the index carries
    the text's sha256."""
    rows = [[sid, path, hashlib.sha256(text.encode()).hexdigest(), role, ["Row claim."]]
            for sid, path, role, text in texts]
    doc = {"schemaVersion": 2, "canonicalEnvelope": _ENVELOPE,
           "sources": [{"path": path, "text": text} for _, path, _, text in texts],
           "sourceSet": {"schema_version": 2, "contract_kind": "requirement_proof_route_declaration_source_set",
                         "contract_id": "requirement-proof-route-declarations/source-set/v2",
                         "authority_state": "caller_owned_requirement_proof_route_source_index",
                         "normalization_profile": "json/v2:utf8+lf+ordered-source-refs",
                         "source_columns": ["source_id", "path", "sha256", "role", "non_claims"],
                         "non_claims": ["Index claim."], "sources": rows}}
    if projection:
        doc["projection"] = projection
    path = _write(os.path.join(folder, "input.json"), doc)
    return file_input(["requirement-proof-source-set", "--input", path], path, folder)


_CONTRACT_ROLE = "requirement_proof_route_declaration_contract"
_FRAGMENT_ROLE = "requirement_proof_route_declaration_fragment"


def _proof_bindings(folder, size):
    texts = [("api", "proofs/api.json", _CONTRACT_ROLE, _contract_text(max(1, size // 8), size))]
    return _source_set(folder, texts, None)


def _proof_fragments(folder, size, resolver):
    texts = [("api", "proofs/api.json", _CONTRACT_ROLE, _contract_text(1, 1))]
    texts += [("web%05d" % i, "proofs/web%05d.json" % i, _FRAGMENT_ROLE, _fragment_text("web%05d" % i, i))
              for i in range(size)]
    projection = None
    if resolver:
        projection = {"kind": "resolver_input", "selectedSourceIds": [t[0] for t in reversed(texts)]}
    return _source_set(folder, texts, projection)


# ---------------------------------------------------------------------------
# typescript-public-api-surfaces: a tree of packages and a manifest naming them

def _ts_package(repo, name, exports):
    """Package `name` whose index exports `exports` constants; returns its entry."""
    os.makedirs(os.path.join(repo, name, "src"))
    with open(os.path.join(repo, name, "package.json"), "w") as f:
        json.dump({"name": "@bench/" + name,
                   "exports": {".": {"import": "./dist/index.js", "types": "./dist/index.d.ts"}, "./internal": None}},
                  f)
    names = ["value%06d" % i for i in range(exports)]
    with open(os.path.join(repo, name, "src", "index.ts"), "w") as f:
        f.write("export interface Book { title: string }\n")
        for n in names:
            f.write("export const %s = %d;\n" % (n, len(n)))
    source = name + "/src/index.ts"
    return {"packageManifestPath": name + "/package.json", "packageName": "@bench/" + name, "exportKey": ".",
            "exportConditions": [{"condition": "import", "path": "./dist/index.js", "sourcePath": source},
                                 {"condition": "types", "path": "./dist/index.d.ts", "sourcePath": source}],
            "deniedExportKeys": ["./internal"], "runtimeExports": names, "typeExports": ["Book"]}


def _ts_tree(folder, packages, exports):
    repo = os.path.join(folder, "repo")
    os.makedirs(repo)
    entries = [_ts_package(repo, "pkg%04d" % i, exports) for i in range(packages)]
    manifest = _write(os.path.join(folder, "manifest.json"),
                      {"schemaVersion": 1, "machineContract": "public_api_surfaces", "entries": entries})
    nbytes = 0
    for here, _, files in os.walk(repo):
        nbytes += sum(os.path.getsize(os.path.join(here, f)) for f in files)
    nbytes += os.path.getsize(manifest)
    # The plain work: decoding the manifest and reading every file once.
    baseline = ["sh", "-c", 'jq -c . "$0" >/dev/null && find "$1" -type f -exec cat {} + >/dev/null', manifest, repo]
    return Input(["typescript-public-api-surfaces", "--input", manifest, "--repo-root", repo], folder, nbytes,
                 baseline)


# ---------------------------------------------------------------------------
# registry-consumer, registry-consumer-proof-input-compose: the configured
# passing cases, filled in by the build with its registry endpoints

def _configured_case(command):
    path = os.path.join(_ROOT, "build", "release", "internal", "command", "registryconsumer", "cli", command,
                        "passing", "stdin")
    return path if os.path.exists(path) else None


def _registry(command, folder, size):
    """The configured passing document with `size` non-claims of its own and as
    many in its release authority input, whose report digest it cites again."""
    with open(_configured_case(command)) as f:
        doc = json.load(f)
    inner = doc["input"] if command == "registry-consumer" else doc
    inner["nonClaims"] = ["Consumer claim %06d holds for the bench install only." % i for i in range(size)]
    authority = inner["releaseAuthorityInput"]
    authority["nonClaims"] = ["Release claim %06d holds for the bench release only." % i for i in range(size)]
    report = subprocess.run([_binary(), "release-authority", "--input", "-"], input=json.dumps(authority).encode(),
                            check=True, stdout=subprocess.PIPE).stdout
    digest = hashlib.sha256(report).hexdigest()
    if command == "registry-consumer":
        doc["proof"]["releaseAuthorityOutputSha256"] = digest
    else:
        doc["releaseAuthorityReport"]["outputSha256"] = digest
    path = _write(os.path.join(folder, "input.json"), doc)
    return file_input([command, "--input", path], path, folder)


def _registry_preconditions(folder, size):
    """The configured passing composition with `size` further available
    preconditions beside the required ones, all in id order."""
    command = "registry-consumer-proof-input-compose"
    with open(_configured_case(command)) as f:
        doc = json.load(f)
    doc["preconditions"] += [{"preconditionId": "extra.%06d" % i, "state": "available",
                              "reason": "observed by the caller"} for i in range(size)]
    doc["preconditions"].sort(key=lambda p: p["preconditionId"])
    path = _write(os.path.join(folder, "input.json"), doc)
    return file_input([command, "--input", path], path, folder)


def _registry_shapes():
    found = []
    for command in ("registry-consumer", "registry-consumer-proof-input-compose"):
        if not _configured_case(command):
            print("note: the configured cases of %s are absent (build/release not configured with a registry);"
                  " its shape is skipped" % command, file=sys.stderr)
            continue
        found.append(Shape(command + "/non-claims", command, doubling(32768), 8,
                           lambda folder, size, command=command: _registry(command, folder, size)))
        if command == "registry-consumer-proof-input-compose":
            found.append(Shape(command + "/preconditions", command, doubling(32768), 8, _registry_preconditions))
    return found


def shapes(root):
    global _ROOT
    _ROOT = root
    found = [
        Shape("requirement-context-slice/requirements-x-requirement-ids", "requirement-context-slice",
              doubling(16384), 16, _slice_requirements),
        Shape("requirement-context-slice/requirements-one-owner", "requirement-context-slice",
              doubling(16384), 16, _slice_owner),
        Shape("requirement-context-slice/tree-nodes-x-node-ids", "requirement-context-slice",
              doubling(4096), 16, _slice_nodes),
        Shape("requirement-semantic-diff/changed-requirements", "requirement-semantic-diff",
              doubling(8192), 16, _diff_changes),
        Shape("requirement-semantic-diff/changed-x-query-requirement-ids", "requirement-semantic-diff",
              doubling(8192), 16, _diff_query),
        Shape("requirement-traceability-graph/requirements-x-relations", "requirement-traceability-graph",
              doubling(12288), 16, lambda folder, size: _graph(folder, size, size // 4, False)),
        Shape("requirement-traceability-graph/requirements-x-native-coverage", "requirement-traceability-graph",
              doubling(12288), 16, lambda folder, size: _graph(folder, size, size // 4, True)),
        Shape("requirement-traceability-graph/code-files-x-relations", "requirement-traceability-graph",
              doubling(16384), 16, _graph_code_files),
        Shape("requirement-traceability-graph/code-sources-x-ranges", "requirement-traceability-graph",
              doubling(8192), 16, _graph_code_sources),
        Shape("requirement-browser-server/requirements", "requirement-browser-server",
              doubling(16384), 16, _browser),
        Shape("requirement-browser-server/tree-nodes", "requirement-browser-server",
              doubling(4096), 16, _browser_nodes),
        Shape("requirement-proof-source-set/contract-bindings-x-surfaces", "requirement-proof-source-set",
              doubling(8192), 16, _proof_bindings),
        Shape("requirement-proof-source-set/fragment-sources", "requirement-proof-source-set",
              doubling(4096), 16, lambda folder, size: _proof_fragments(folder, size, False)),
        Shape("requirement-proof-source-set/fragment-sources-x-selected-ids", "requirement-proof-source-set",
              doubling(4096), 16, lambda folder, size: _proof_fragments(folder, size, True)),
        Shape("typescript-public-api-surfaces/packages", "typescript-public-api-surfaces",
              doubling(1024), 16, lambda folder, size: _ts_tree(folder, size, 4)),
        Shape("typescript-public-api-surfaces/exports-in-one-source", "typescript-public-api-surfaces",
              doubling(65536), 16, lambda folder, size: _ts_tree(folder, 1, size)),
    ]
    return found + _registry_shapes()
