#!/usr/bin/env python3
"""Writes the selective impact benchmark documents.

  gen.py cps     OUT PATHS          changed-path-set input: PATHS paths in 3 sources
  gen.py impact  OUT PATHS SCALE    impact input: PATHS changed paths, 2,000 x SCALE
                                    obligations, 200 x SCALE generated-artifact rules
  gen.py plan    OUT PATHS SCALE    selective gate planner input: PATHS changed paths,
                                    500 x SCALE glob path rules, 200 x SCALE generated rules
  gen.py compose OUT                compose input: 29 source documents, base and current,
                                    about 2,000 bindings

Identifiers that the commands recompute (binding record and witness route ids)
are derived here from their parts.
"""
import hashlib
import json
import random
import sys


def ref(value):
    text = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


def binding_id(req, surface, scenario):
    return ref({"domain": "tessal.compact.binding-record.v2", "requirementId": req, "scenarioId": scenario,
                "surfaceId": surface})


def route_id(binding, role, selector):
    return ref({"bindingRecordId": binding, "domain": "tessal.compact.witness-route.v2", "role": role,
                "selector": selector})


def changed_paths(n, rng):
    """n paths over source, test, generated and proto trees, sorted."""
    out = set()
    i = 0
    while len(out) < n:
        kind = i % 10
        pkg = "pkg%03d" % (i % 397)
        if kind < 5:
            out.add("src/%s/file%05d.go" % (pkg, i))
        elif kind < 7:
            out.add("tests/%s/case%05d_test.go" % (pkg, i % 4000))
        elif kind < 9:
            out.add("proto/%s/api%05d.proto" % (pkg, i))
        else:
            out.add("gen/%s/api%05d.pb.go" % (pkg, i % 600))
        i += 1
    return sorted(out)


def cps(n):
    rng = random.Random(7)
    paths = changed_paths(n, rng)
    sources = [[], [], []]
    for i, p in enumerate(paths):
        sources[i % 3].append(p)
        if i % 10 == 0:
            sources[(i + 1) % 3].append(p)  # seen by two producers
    for s in sources:
        rng.shuffle(s)
    return {"schemaVersion": 1, "reportId": "bench.changes", "preexistingFailures": [], "nonClaims": ["Bench."],
            "sources": [{"sourceId": "producer%d" % i, "paths": s} for i, s in enumerate(sources)]}


def obligation(k):
    req = "REQ-B%05d" % (k // 2)
    surface = "surface.s%02d" % (k % 29)
    scenario = "%s::scenario%05d" % (surface, k)
    b = binding_id(req, surface, scenario)
    path = "tests/pkg%03d/case%05d_test.go" % (k % 397, k % 4000)
    routes = []
    for i, role in enumerate(("positive", "falsification")):
        selector = "%s::anchor%05d_%s" % (path, k, role)
        routes.append({"bindingRecordId": b, "environmentClasses": ["ci"], "resolutionOrderIndex": i, "role": role,
                       "selector": selector, "verifyCommands": ["go test ./tests/pkg%03d" % (k % 397)],
                       "witnessRouteId": route_id(b, role, selector)})
    routes.sort(key=lambda r: r["witnessRouteId"])
    return {"bindingRecordId": b, "requirementId": req, "blockingStatus": "blocking",
            "commands": ["go test ./tests/pkg%03d" % (k % 397)], "preconditioned": False,
            "declaredMutationResistanceClaimId": "claim.none", "requiredEnvironmentClasses": ["ci"],
            "scenarioId": scenario, "surfaceId": surface, "declaredWitnessRoutes": routes}


def impact(n, scale):
    rng = random.Random(11)
    paths = changed_paths(n, rng)
    changed = set(paths)
    catalog = [obligation(k) for k in range(2000 * scale)]
    coverage = {}
    for o in catalog:
        for r in o["declaredWitnessRoutes"]:
            p = r["selector"].split("::")[0]
            if p in changed:
                coverage.setdefault(p, []).append({k: r[k] for k in ("bindingRecordId", "resolutionOrderIndex", "role",
                                                                     "selector", "witnessRouteId")})
    rules = []
    for g in range(200 * scale):
        pkg = "pkg%03d" % (g % 397)
        rules.append({"generatedPath": "gen/%s/api%05d.pb.go" % (pkg, g % 600),
                      "sourcePathPatterns": sorted(["proto/%s/**/*.proto" % pkg, "proto/%s/*.yaml" % pkg,
                                                    "schemas/%s" % pkg])})
    proof_like = [p for p in paths if p.startswith("tests/")]
    return {"schemaVersion": 2, "changedPaths": paths,
            "changedRequirementIds": sorted({o["requirementId"] for o in catalog[::20]}),
            "changedBindingRecordIds": sorted(o["bindingRecordId"] for o in catalog[::10]),
            "proofLikePaths": proof_like, "ignoredProofLikePaths": [], "preexistingFailures": [], "nonClaims": [],
            "obligationCatalog": catalog,
            "changedWitnessPathCoverage": [{"path": p, "routes": sorted(rs, key=lambda r: r["witnessRouteId"])}
                                           for p, rs in sorted(coverage.items())],
            "generatedArtifactRules": rules, "baseCommit": "a" * 40, "baseRef": "main", "headCommit": None,
            "headRef": "feature", "unboundProofChangeRationale": "Bench."}


def plan(n, scale):
    rng = random.Random(13)
    paths = changed_paths(n, rng)
    triggered = []
    for r in range(500 * scale):
        pkg = "pkg%03d" % (r % 397)
        triggered.append({"command": {"id": "rule%04d" % r, "command": "make check-%d" % r, "reason": "path"},
                          "pathPatterns": ["src/%s/**/*%d.go" % (pkg, r % 10), "docs/%s/*.md" % pkg]})
    generated = []
    for g in range(200 * scale):
        pkg = "pkg%03d" % (g % 397)
        generated.append({"path": "gen/%s/api%05d.pb.go" % (pkg, g % 600), "generator": "protoc",
                          "command": "make proto-%s" % pkg, "sourceOfTruthPatterns": ["proto/%s/**/*.proto" % pkg]})
    return {"schemaVersion": 1, "changedPaths": paths, "preexistingFailures": [],
            "baseCommands": [{"id": "lint", "command": "make lint", "reason": "always"}], "packageCommands": [],
            "privatePathPrefixes": ["vendor/"],
            "scanObligation": {"command": "corvane secret-scan --input -", "commandId": "secret-scan",
                               "commandOwnership": "tessal_secret_scan", "mode": "diff-scoped",
                               "reason": "secret_scan", "required": True},
            "dependencyFreshness": {"command": "make deps", "paths": []},
            "publicApi": {"command": "make api", "touched": False},
            "requirementImpact": {"command": "corvane impact --input impact.json", "touched": True},
            "pathTriggeredCommands": triggered, "generatedArtifactRules": generated,
            "artifactIntegrityPolicies": [], "touchedRequirementWitnesses": [],
            "archiveOrBinaryPathPatterns": ["**/*.tar", "**/*.zip"], "ignoredProofLikePaths": [],
            "proofLikePathPatterns": ["tests/**/*_test.go"], "nonClaims": ["Bench."]}


def source(s, reqs, variant):
    members = []
    for r in reqs:
        text = "keeps invariant %d." % r
        if variant and r % 17 == 0:
            text = "keeps invariant %d under load." % r
        members.append({"requirementId": "REQ-S%02d-%04d" % (s, r), "statementCompletion": text, "fields": {}})
    groups = [{"groupId": "RGRP-%02d-%02d" % (s, g), "profileId": "RPROF-BLOCK", "statementStem": "The service",
               "sharedPremises": [], "members": members[g * 10:(g + 1) * 10]} for g in range((len(members) + 9) // 10)]
    return {"schemaVersion": 2, "kind": "tessal.requirement-source", "sourceId": "bench.s%02d" % s,
            "specPackagePath": "specs/s%02d" % s, "sourceNonClaims": ["Bench source."],
            "profiles": [{"profileId": "RPROF-BLOCK", "fields": {
                "nonClaims": [], "externalNonClaimRefs": [], "proofBindingRefs": ["bench.bindings"],
                "ownerId": "team.s%02d" % s, "claimLevel": "blocking", "riskClass": "low", "nonClaimRefs": [],
                "lifecycle": {"state": "active"}, "deferral": None,
                "updatePolicy": {"reviewOwnerId": "team.s%02d" % s, "requiresImpactDeclaration": True,
                                 "requiresProofBindingReview": True}}}],
            "groups": groups, "scenarios": []}


def contract(requirements, variant):
    rows = []
    k = 0
    for req in requirements:
        for j in range(3 + (k % 2)):
            surface = "svc%02d" % (k % 29)
            path = "tests/%s/t%04d_test.go" % (surface, k % 900)
            cmds = ["go test ./tests/%s" % surface]
            if variant and k % 97 == 0:
                cmds = ["go test -count=2 ./tests/%s" % surface]
            rows.append([req, surface, "%s::case%05d" % (surface, k), "primary", "invariant_%d" % k, "blocking",
                         ["ci"], ["%s::pos%05d" % (path, k), ["ci"], cmds, 2 * k],
                         ["%s::neg%05d" % (path, k), ["ci"], cmds, 2 * k + 1], cmds, "claim.none"])
            k += 1
    return {"schema_version": 2, "authority_state": "caller_owned_declaration",
            "contract_kind": "requirement_proof_route_declaration",
            "normalization_profile": "tessal.compact.declaration.v2", "contract_id": "bench.contract",
            "surface_columns": ["surface_id", "required_environment_classes", "preconditioned_environment_classes"],
            "binding_columns": ["requirement_id", "surface_id", "scenario_id", "invariant_role", "owned_invariant",
                                "blocking_status", "required_environment_classes", "positive_witness",
                                "falsification_witness", "verify_commands", "declared_mutation_resistance_claim_id"],
            "witness_columns": ["selector", "environment_classes", "verify_commands", "resolution_order_index"],
            "non_claims": ["Bench contract."],
            "surfaces": [["svc%02d" % i, ["ci"], []] for i in range(29)], "bindings": rows}


def compose():
    per_source = 20
    reqs = [["REQ-S%02d-%04d" % (s, r) for r in range(per_source)] for s in range(29)]
    flat = [r for rs in reqs for r in rs]
    changed = ["specs/bench/bindings.json"] + ["tests/svc%02d/t%04d_test.go" % (i % 29, i) for i in range(0, 900, 7)]
    changed += ["src/svc%02d/file%04d.go" % (i % 29, i) for i in range(400)]
    return {"schemaVersion": 3, "composerInputId": "bench.compose", "baseRef": "main", "baseCommit": "a" * 40,
            "headRef": "feature", "headCommit": "b" * 40,
            "currentRequirementSources": [source(s, range(per_source), True) for s in range(29)],
            "baseRequirementSources": [source(s, range(per_source), False) for s in range(29)],
            "currentCompactProofContract": contract(flat, True), "baseCompactProofContract": contract(flat, False),
            "changedPathSources": [{"sourceId": "git", "paths": changed}],
            "proofBindingSourcePaths": ["specs/bench/bindings.json"],
            "localEnvironmentPolicy": {"localEnvironmentClasses": ["ci"]},
            "proofLikePathPolicy": {"proofLikePathPatterns": ["tests/**/*_test.go"], "ignoredProofLikePaths": [],
                                    "nonClaims": ["Bench proof-like."]},
            "generatedArtifactPolicyState": {"state": "complete", "source": "bench", "uncoveredGeneratedPaths": []},
            "generatedArtifactRules": [], "preexistingFailures": [], "nonClaims": ["Bench compose."]}


def main():
    kind, out = sys.argv[1], sys.argv[2]
    args = [int(a) for a in sys.argv[3:]]
    doc = {"cps": cps, "impact": impact, "plan": plan, "compose": compose}[kind](*args)
    with open(out, "w") as f:
        json.dump(doc, f, indent=1)


if __name__ == "__main__":
    main()
