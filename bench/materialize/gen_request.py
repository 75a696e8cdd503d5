#!/usr/bin/env python3
"""Writes a materialization request of 29 requirement sources (32 files in all)
whose files come near the repository transaction's 8 MiB cap.

Usage: gen_request.py <adopt-plan-output.json> <request.json> [requirements-per-source] [statement-bytes]
"""
import json
import sys

plan_path, out_path = sys.argv[1], sys.argv[2]
per_source = int(sys.argv[3]) if len(sys.argv) > 3 else 150
statement = int(sys.argv[4]) if len(sys.argv) > 4 else 1500
filler = "and records every step of that behaviour in the audit trail without loss "


def text(source, index):
    head = f"keeps behaviour {index} of package {source} stable "
    body = (filler * (statement // len(filler) + 1))[: statement - len(head) - 1]
    return head + body.rstrip() + "."


sources, requirements = [], []
for s in range(29):
    package = f"specs/pkg{s:02d}"
    members = []
    for r in range(per_source):
        rid = f"REQ-P{s:02d}-{r:04d}"
        members.append({"requirementId": rid, "statementCompletion": text(s, r), "fields": {}})
        requirements.append({"requirementId": rid, "ownerId": "team.bench", "specPath": package + "/requirements.v2.json",
                             "claimLevel": "advisory", "proofState": "not_bound", "nonClaims": []})
    sources.append({
        "schemaVersion": 2, "kind": "tessal.requirement-source", "sourceId": f"bench.pkg{s:02d}",
        "specPackagePath": package, "sourceNonClaims": ["Benchmark source only."],
        "profiles": [{"profileId": "RPROF-BENCH", "fields": {
            "nonClaims": [], "externalNonClaimRefs": [], "proofBindingRefs": [], "ownerId": "team.bench",
            "claimLevel": "advisory", "riskClass": "low", "nonClaimRefs": [], "lifecycle": {"state": "active"},
            "deferral": None, "updatePolicy": {"reviewOwnerId": "team.bench"}}}],
        "groups": [{"groupId": "RGRP-BENCH", "profileId": "RPROF-BENCH", "statementStem": "The service",
                    "sharedPremises": [], "members": members}],
        "scenarios": [],
    })
with open(plan_path) as f:
    plan = json.load(f)
request = {
    "schemaVersion": 2, "requestKind": "tessal.adoption-materialization-request", "requestId": "bench.request",
    "projectId": "bench.project", "sourcePlan": plan, "requirementSources": sources,
    "requirementProofBinding": {"path": "tessal/requirement-bindings.json", "record": {
        "schemaVersion": 1, "bindingId": "bench.bindings", "requirements": requirements, "bindings": [],
        "witnessCommands": [], "nonClaims": ["Benchmark bindings only."]}},
    "testEvidenceInventory": {"path": "tessal/test-evidence-inventory.json", "record": {
        "schemaVersion": 1, "authority": "caller_owned_inventory", "inventoryId": "bench.inventory",
        "ownerId": "team.bench", "nonClaims": ["Benchmark inventory only."], "entries": [{
            "testId": "smoke", "selector": "tests/smoke.py::check", "sourcePath": "tests/smoke.py",
            "ownerId": "team.bench", "evidenceClass": "routing_smoke_nonclaim", "requirementRefs": [],
            "ownerInvariantRefs": [], "commandRefs": [], "witnessRefs": [], "nonClaims": []}]}},
    "nonClaims": [],
}
with open(out_path, "w") as f:
    json.dump(request, f)
