#!/usr/bin/env python3
"""Writes the inputs of bench/context/run into a work folder.

  gen_context.py <work> <name> <sources> <requirements per source> <tree nodes>

<work>/<name>/ is a repository with one specification tree of <tree nodes>
nodes (a root with the requirement references and a two-level fan-out below
it), <sources> requirement source documents of <requirements per source>
requirements each, and the compose catalog <work>/<name>.catalog.json.
"""
import json
import os
import sys

work, name, sources, per_source, nodes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
repo = os.path.join(work, name)
os.makedirs(os.path.join(repo, "specs"), exist_ok=True)


def write(path, value):
    full = os.path.join(repo, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        json.dump(value, f, indent=1)


def profile(profile_id, owner):
    return {
        "profileId": profile_id,
        "fields": {
            "nonClaims": [], "externalNonClaimRefs": [], "proofBindingRefs": [], "ownerId": owner,
            "claimLevel": "advisory", "riskClass": "low", "nonClaimRefs": [], "lifecycle": {"state": "active"},
            "deferral": None, "updatePolicy": {"reviewOwnerId": owner},
        },
    }


source_ids = []
for s in range(sources):
    source_id = "bench.source%03d" % s
    source_ids.append(source_id)
    groups = []
    per_group = 64
    for g in range((per_source + per_group - 1) // per_group):
        members = []
        for m in range(min(per_group, per_source - g * per_group)):
            members.append({
                "requirementId": "REQ-S%03d-G%03d-%03d" % (s, g, m),
                "statementCompletion": "keeps record %d of batch %d within the documented retention window." % (m, g),
                "fields": {},
            })
        groups.append({"groupId": "RGRP-%03d" % g, "profileId": "RPROF-CORE",
                       "statementStem": "The archive service", "sharedPremises": [], "members": members})
    write("specs/s%03d/requirements.v2.json" % s, {
        "schemaVersion": 2, "kind": "tessal.requirement-source", "sourceId": source_id,
        "specPackagePath": "specs/s%03d" % s, "sourceNonClaims": ["Benchmark material only."],
        "profiles": [profile("RPROF-CORE", "team.archive")], "groups": groups, "scenarios": [],
    })

digest = "sha256:" + "a" * 64
tree_nodes = [{
    "nodeId": "n.root", "nodeKind": "capability_spec", "label": "Archive", "displayOrder": 1,
    "callerAnnotations": [],
    "sourceRefs": [{"sourceRefId": "ref." + sid, "sourceRefKind": "source_id", "sourceRole": "requirements",
                    "sourceId": sid} for sid in source_ids],
}]
edges = []
fan = 64
for i in range(1, nodes):
    parent = "n.root" if i <= fan else "n.%04d" % ((i - fan - 1) // fan + 1)
    tree_nodes.append({
        "nodeId": "n.%04d" % i, "nodeKind": "module_spec" if parent == "n.root" else "submodule_spec",
        "label": "Module %d" % i, "displayOrder": i, "callerAnnotations": [],
        "sourceRefs": [{"sourceRefId": "ref.overview.%04d" % i, "sourceRefKind": "path_digest",
                        "sourceRole": "overview", "sourcePath": "specs/overview-%04d.md" % i,
                        "recordedSourceDigest": digest, "currentSourceDigest": digest,
                        "digestAlgorithm": "sha256"}],
    })
    edges.append({"parentNodeId": parent, "childNodeId": "n.%04d" % i})
write("specs/tree.json", {"schemaVersion": 2, "treeId": "bench.tree", "rootNodeId": "n.root", "nodes": tree_nodes,
                          "edges": edges, "overlays": [], "callerAnnotations": []})
with open(os.path.join(work, name + ".catalog.json"), "w") as f:
    json.dump({"schemaVersion": 2, "catalogId": "bench.context", "specTree": {"path": "specs/tree.json"},
               "requirementSources": [{"path": "specs/s%03d/requirements.v2.json" % s, "nodeId": "n.root"}
                                      for s in range(sources)]}, f)
