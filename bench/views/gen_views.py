#!/usr/bin/env python3
"""Writes the inputs of the view benchmark into a folder.

  gen_views.py DIR

chain-256.json, chain-512.json    spec trees of one chain from the root
wide-2048.json, wide-4096.json    spec trees of one root with 2,047 or 4,095 children
proof-1.json, proof-2.json        requirement proof binding inputs, the second twice the first (near 32 MiB)
"""
import json
import os
import sys

DIGEST = "sha256:" + "a" * 64


def node(i, order, kind="module_spec"):
    return {
        "nodeId": f"n{i:05d}",
        "nodeKind": kind,
        "label": f"Specification node {i} with a longer display label",
        "displayOrder": order,
        "sourceRefs": [
            {"sourceRefId": f"r{i:05d}.req", "sourceRefKind": "source_id", "sourceRole": "requirements",
             "sourceId": f"SRC.n{i:05d}"},
            {"sourceRefId": f"r{i:05d}.ov", "sourceRefKind": "path_digest", "sourceRole": "overview",
             "sourcePath": f"specs/n{i:05d}/overview.md", "recordedSourceDigest": DIGEST,
             "currentSourceDigest": DIGEST, "digestAlgorithm": "sha256"},
        ],
        "callerAnnotations": [f"note {i % 17}"],
    }


def tree(nodes, edges):
    return {"schemaVersion": 2, "treeId": "bench.tree", "rootNodeId": "n00000", "nodes": nodes, "edges": edges,
            "overlays": [{"overlayId": "ov.root", "overlayKind": "source", "targetNodeId": "n00000",
                          "refKind": "source_ref", "refId": "r00000.req", "label": "Root source",
                          "callerAnnotations": []}],
            "callerAnnotations": []}


def chain(n):
    return tree([node(i, 1) for i in range(n)], [{"parentNodeId": f"n{i - 1:05d}", "childNodeId": f"n{i:05d}"}
                                                 for i in range(1, n)])


def wide(n):
    return tree([node(0, 1, "capability_spec")] + [node(i, i) for i in range(1, n)],
                [{"parentNodeId": "n00000", "childNodeId": f"n{i:05d}"} for i in range(1, n)])


def proof(requirements):
    reqs, bindings = [], []
    for i in range(requirements):
        rid = f"REQ-BENCH-{i:07d}"
        reqs.append({"requirementId": rid, "ownerId": f"team.t{i % 50:02d}",
                     "specPath": f"specs/area{i % 200:03d}/requirements.v2.json",
                     "claimLevel": "blocking", "proofState": "witness_backed",
                     "nonClaims": [f"Requirement {i} does not claim rollout readiness for its area."]})
        bindings.append({"requirementId": rid, "scenarioId": f"scn_{i:07d}", "witnessId": f"w_{i:07d}",
                         "witnessKind": "contract", "witnessPath": f"tests/area{i % 200:03d}/case_{i:07d}_test.cpp",
                         "commandIds": [f"unit{i % 40:02d}"], "environmentClasses": ["ci"]})
    commands = [{"commandId": f"unit{c:02d}", "command": f"make test-{c:02d}", "environmentClasses": ["ci"]}
                for c in range(40)]
    return {"schemaVersion": 1, "bindingId": "bench.bindings", "requirements": reqs, "bindings": bindings,
            "witnessCommands": commands, "nonClaims": []}


def write(path, doc):
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))


out = sys.argv[1]
write(os.path.join(out, "chain-256.json"), chain(256))
write(os.path.join(out, "chain-512.json"), chain(512))
write(os.path.join(out, "wide-2048.json"), wide(2048))
write(os.path.join(out, "wide-4096.json"), wide(4096))
write(os.path.join(out, "proof-1.json"), proof(23000))
write(os.path.join(out, "proof-2.json"), proof(46000))
