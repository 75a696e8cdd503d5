#!/usr/bin/env python3
"""Writes the inputs of bench/scaffold/run.

  gen.py capmap OUT.json          a capability map at every admission cap: 32
                                  capabilities of 16 scenario shapes, 256
                                  anchors, 128 verification commands, full
                                  text lists
  gen.py impact OUT.json          one demo's impact input: 40 obligations, 80
                                  changed paths, every change reason
  gen.py pilot OUT.json N         a first pilot whose N impact demos each carry
                                  that impact input (its ids varied per demo)
"""
import copy
import hashlib
import json
import sys


def digest_ref(record):
    text = json.dumps(record, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


def texts(prefix, n):
    return sorted("%s %02d." % (prefix, i) for i in range(n))


def capmap():
    caps = []
    anchors = []
    commands = [{"commandId": "cmd.%03d" % i, "command": "npm run test:%03d" % i, "environmentClass": "ci",
                 "reason": "Runs suite %d of the capability tests." % i, "nonClaims": texts("Command claim", 12)}
                for i in range(128)]
    for c in range(32):
        shapes = []
        for s in range(16):
            sid = "cap%02d.scenario%02d" % (c, s)
            shapes.append({"scenarioId": sid, "summary": "Scenario %d of capability %d behaves as observed." % (s, c),
                           "candidateRequirementId": "REQ.%02d.%02d" % (c, s),
                           "requiredEvidence": ["negative_test", "positive_test"],
                           "ownerQuestions": texts("Question about %s" % sid, 8),
                           "nonClaims": texts("Shape claim", 12)})
            if len(anchors) < 256:
                anchors.append({"scenarioId": sid, "selector": "tests/cap%02d.test.ts::s%02d" % (c, s),
                                "sourcePath": "tests/cap%02d.test.ts" % c, "status": "admitted",
                                "commandRefs": sorted("cmd.%03d" % ((c * 16 + s + k) % 128) for k in range(3)),
                                "positiveWitness": True, "falsificationWitness": s % 2 == 0,
                                "nonClaims": texts("Anchor claim", 12)})
        caps.append({"capabilityId": "cap.%02d" % c, "ownerId": "team.%02d" % (c % 4), "summary": "Capability %d." % c,
                     "sourcePaths": ["src/cap%02d.ts" % c, "src/cap%02d_util.ts" % c],
                     "riskClasses": ["risk.a", "risk.b"], "scenarioShapes": shapes,
                     "nonClaims": texts("Capability claim", 12)})
    return {"schemaVersion": 1, "mapId": "bench.capability-map", "authority": "caller_owned_observation",
            "trustMode": "code_baseline",
            "repository": {"repositoryId": "bench.repo", "primaryLanguages": ["python", "typescript"],
                           "nonClaims": texts("Repository claim", 12)},
            "proofScope": {"scopeId": "bench.scope", "dirtyState": "clean", "baseRef": "main", "headRef": "bench",
                           "nonClaims": texts("Scope claim", 12)},
            "capabilities": caps, "scenarioAnchors": anchors, "requiredVerification": commands,
            "nonClaims": texts("Map claim", 12)}


def obligation(requirement, surface, anchor, witness_path):
    binding = digest_ref({"domain": "tessal.compact.binding-record.v2", "requirementId": requirement,
                          "scenarioId": surface + "::" + anchor, "surfaceId": surface})
    routes = []
    for index, role in enumerate(["positive", "falsification"]):
        selector = "%s::%s_%s" % (witness_path, anchor, role)
        routes.append({"bindingRecordId": binding, "environmentClasses": ["ci"], "resolutionOrderIndex": index,
                       "role": role, "selector": selector, "verifyCommands": ["go test ./" + witness_path],
                       "witnessRouteId": digest_ref({"bindingRecordId": binding,
                                                     "domain": "tessal.compact.witness-route.v2",
                                                     "role": role, "selector": selector})})
    routes.sort(key=lambda r: r["witnessRouteId"])
    return {"bindingRecordId": binding, "requirementId": requirement, "blockingStatus": "blocking",
            "commands": ["go test ./" + witness_path], "preconditioned": False,
            "declaredMutationResistanceClaimId": "claim.none", "requiredEnvironmentClasses": ["ci"],
            "scenarioId": surface + "::" + anchor, "surfaceId": surface, "declaredWitnessRoutes": routes}


def impact_input():
    catalog, coverage, changed_ids, changed_bindings, witness_paths = [], [], [], [], []
    for i in range(40):
        path = "tests/area%02d_test.go" % i
        o = obligation("REQ.area%02d" % i, "surface.area%02d" % i, "case", path)
        catalog.append(o)
        if i % 3 == 0:
            changed_ids.append(o["requirementId"])
        if i % 3 == 1:
            changed_bindings.append(o["bindingRecordId"])
        if i % 3 == 2:
            witness_paths.append(path)
            coverage.append({"path": path, "routes": [
                {k: r[k] for k in ("bindingRecordId", "resolutionOrderIndex", "role", "selector", "witnessRouteId")}
                for r in o["declaredWitnessRoutes"]]})
    changed = ["src/area%02d/file%d.go" % (i % 40, i) for i in range(80 - len(witness_paths))] + witness_paths
    return {"schemaVersion": 2, "changedPaths": changed, "changedRequirementIds": changed_ids,
            "changedBindingRecordIds": changed_bindings, "proofLikePaths": witness_paths,
            "ignoredProofLikePaths": [], "preexistingFailures": [], "nonClaims": ["Bench claim."],
            "obligationCatalog": catalog, "changedWitnessPathCoverage": sorted(coverage, key=lambda c: c["path"]),
            "generatedArtifactRules": [{"generatedPath": "gen/api.pb.go", "sourcePathPatterns": ["proto/**/*.proto"]}],
            "baseCommit": "abc123", "baseRef": "main", "headCommit": None, "headRef": "bench"}


def pilot(n):
    impact = impact_input()
    demos = []
    for i in range(n):
        doc = copy.deepcopy(impact)
        doc["headRef"] = "bench-%04d" % i
        demos.append({"demoId": "demo.%04d" % i, "sourceOwnedChangedPaths": ["src/area%02d/file%d.go" % (i % 40, i % 40)],
                      "generatedMirrorPaths": ["gen/api.pb.go"], "impactInput": doc})
    req = lambda i, s: {"requirementId": i, "status": s, "owner": "team", "evidence": "tests pass"}
    return {
        "schemaVersion": 2, "pilotId": "bench.pilot",
        "profile": {"repositoryId": "bench", "repositoryClass": "service", "primaryLanguages": ["go"],
                    "structuredWitnessCommands": True, "customRuleBoundary": "profile_only",
                    "verifierCodeCopied": False, "commandMatcherBridge": "none"},
        "blockingRequirements": {
            "dispositionPolicy": "all_blocking_requirements_must_be_witnessed_or_explicitly_deferred",
            "totalBlockingRequirements": 2, "witnessBackedRequirements": 1, "explicitlyDeferredRequirements": 1,
            "unmappedRequirements": 0,
            "requirements": [req("REQ.a", "witness_backed"), req("REQ.b", "explicitly_deferred")]},
        "agentReportRoutes": [{"taskType": "review", "artifactPath": "reports/review.json", "schemaId": "schema.review",
                               "command": "corvane impact --input change.json", "reportKind": "tessal.impact",
                               "expectedUpdatePath": "reports/review.json"}],
        "cacheScheduler": {"schedulerPolicy": "bounded_parallel_groups", "destructiveConcurrencyAllowed": False,
                           "cacheKeyInputs": ["go.sum"], "invalidationInputs": ["go.mod"],
                           "parallelGroups": ["unit"], "maxParallelGroups": 1},
        "timingBudget": {"maxAddedSeconds": 30, "measuredSeparately": True,
                         "reportArtifactPath": "reports/timing.json", "trackedFixtureAsBaseline": False},
        "infrastructureBudget": {"customRules": [], "customRuleCount": 0, "maxCustomRuleCount": 0,
                                 "copiedVerifierFileCount": 0, "manualTruthSurfaceCount": 0,
                                 "maxManualTruthSurfaceCount": 0, "manualUpdateStepCount": 0,
                                 "maxManualUpdateStepCount": 0, "profileLines": 10, "maxProfileLines": 80},
        "falsePositiveBudget": {"enforcementMode": "non_blocking", "sampleWindowRuns": 20,
                                "maxAllowedFalsePositiveCount": 1, "dispositionOwner": "team"},
        "rollback": {"versionPin": "1.0.0", "rollbackCommand": "git revert HEAD", "owner": "team"},
        "impactDemos": demos, "nonClaims": ["Bench pilot."], "pilotMode": "non_blocking", "rolloutClaim": False,
        "packageVersionRef": "corvane@1.0.0"}


def main():
    kind, out = sys.argv[1], sys.argv[2]
    doc = {"capmap": capmap, "impact": impact_input}.get(kind)
    doc = doc() if doc else pilot(int(sys.argv[3]))
    with open(out, "w") as f:
        json.dump(doc, f)


if __name__ == "__main__":
    main()
