#!/usr/bin/env python3
"""Writes the inputs of the view benchmark into a folder.

  gen_views.py DIR

chain-256.json, chain-512.json    spec trees of one chain from the root
wide-2048.json, wide-4096.json    spec trees of one root with 2,047 or 4,095 children
proof-1.json, proof-2.json        requirement proof binding inputs, the second twice the first (near 32 MiB)
source-1.json, source-2.json      requirement source documents, the second twice the first (17.5 MB: the
                                  largest this shape admits, near both the expanded-item and the text budget)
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


def pad(stem, i, width):
    s = f"{stem} {i}"
    while len(s) < width:
        s += " and keeps the documented behaviour for every caller"
    # A cut between words would leave a trailing blank, which is not canonical text.
    return s[:int(width)].rstrip(" ")


def source(requirements, scenarios, width):
    """A realistic source: requirements in groups of 20 sharing one of four profiles, scenarios of which a third
    have a parameter and three examples, plus vocabulary, non-claim definitions and derivations. Texts are `width`
    times the length of typical ones."""
    num = lambda i: f"{i:05d}"
    doc = {"schemaVersion": 2, "kind": "tessal.requirement-source", "sourceId": "bench.views",
           "specPackagePath": "specs/bench", "sourceNonClaims": ["Throughput under load is not covered."],
           "sourceNonClaimRefs": ["NCL-SRC"],
           "nonClaimDefinitions": [{"nonClaimId": "NCL-SRC", "statement": "Hardware faults are not covered."},
                                   {"nonClaimId": "NCL-REQ", "statement": "Operator error is not covered."},
                                   {"nonClaimId": "NCL-SCN", "statement": "Clock skew is not covered."}],
           "vocabulary": [{"termId": f"TERM-{num(t)}", "kind": "state", "label": f"state {t}",
                           "definition": pad("A state of the system", t, 80 * width)} for t in range(20)],
           "derivations": [{"derivationId": f"DRV-{num(d)}", "sourceKind": "design",
                            "sourceRef": {"objectFormat": "sha1", "commitOid": "0123456789abcdef" * 2 + "01234567",
                                          "path": "docs/design.md", "sha256": "0123456789abcdef" * 4},
                            "selector": {"start": str(d * 100), "end": str(d * 100 + 99)},
                            "requirementIds": [f"REQ-{num(d * 50)}"], "nonClaimRefs": []}
                           for d in range(requirements // 50)],
           "profiles": [{"profileId": f"RPROF-{p}",
                         "fields": {"ownerId": f"team.{p}", "riskClass": "medium", "externalNonClaimRefs": ["ext.policy"],
                                    "lifecycle": {"state": "active"},
                                    "updatePolicy": {"reviewOwnerId": "team.review", "requiresImpactDeclaration": True,
                                                     "requiresProofBindingReview": True}}} for p in range(4)],
           "groups": [], "scenarios": []}
    for g in range((requirements + 19) // 20):
        members = []
        for r in range(g * 20, min(g * 20 + 20, requirements)):
            members.append({"requirementId": f"REQ-{num(r)}",
                            "statementCompletion": pad("accepts request kind", r, 220 * width) + ".",
                            "fields": {"claimLevel": "blocking" if r % 3 == 0 else "advisory",
                                       "nonClaims": [pad("Latency of case", r, 70 * width)],
                                       "nonClaimRefs": ["NCL-REQ"] if r % 5 == 0 else [],
                                       "proofBindingRefs": [f"tests/req_{num(r)}_test.cpp"], "deferral": None}})
        doc["groups"].append({"groupId": f"RGRP-{num(g)}", "profileId": f"RPROF-{g % 4}", "statementStem": "The service",
                              "sharedPremises": [pad("A signed-in user exists", g, 60 * width)], "members": members})
    for s in range(scenarios):
        param = s % 3 == 0
        doc["scenarios"].append({
            "scenarioId": f"scn.{num(s)}", "requirementIds": [f"REQ-{num(s % requirements)}"],
            "parameters": ["count"] if param else [],
            "preconditions": [pad("the store holds record", s * 10 + k, 90 * width) for k in range(4)],
            "actionSequence": [pad("the caller sends ${count} requests for" if param and k == 0
                                   else "the caller sends request", s * 10 + k, 90 * width) for k in range(4)],
            "expectedObservations": [pad("the log shows ${count} entries for" if param and k == 0
                                         else "the response confirms", s * 10 + k, 100 * width) for k in range(3)],
            "forbiddenObservations": [pad("an error is reported for", s, 90 * width)],
            "examples": [{"exampleId": f"EX-{e}", "values": {"count": str(e + 1)}} for e in range(3)] if param else [],
            "vocabularyRefs": [f"TERM-{num(s % 20)}"], "nonClaimRefs": ["NCL-SCN"] if s % 7 == 0 else []})
    return doc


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
write(os.path.join(out, "source-1.json"), source(2000, 1500, 3.5))
write(os.path.join(out, "source-2.json"), source(4000, 3000, 3.5))
