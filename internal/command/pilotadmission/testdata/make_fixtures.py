#!/usr/bin/env python3
# Writes the impact inputs the pilot tests use as demo impact inputs, with the
# binding record and witness route ids derived here from their definitions:
#   make_fixtures.py   (writes impact_all_reasons.json and impact_requirement_only.json)
import hashlib
import json


def digest_ref(record):
    text = json.dumps(record, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


def obligation(requirement, surface, anchor, witness_path):
    binding = digest_ref({"domain": "tessal.compact.binding-record.v2", "requirementId": requirement,
                          "scenarioId": surface + "::" + anchor, "surfaceId": surface})
    routes = []
    for index, role in enumerate(["positive", "falsification"]):
        selector = "%s::%s_%s" % (witness_path, anchor, role)
        route_id = digest_ref({"bindingRecordId": binding, "domain": "tessal.compact.witness-route.v2",
                               "role": role, "selector": selector})
        routes.append({"bindingRecordId": binding, "environmentClasses": ["ci"], "resolutionOrderIndex": index,
                       "role": role, "selector": selector, "verifyCommands": ["go test ./" + witness_path],
                       "witnessRouteId": route_id})
    routes.sort(key=lambda r: r["witnessRouteId"])
    return {"bindingRecordId": binding, "requirementId": requirement, "blockingStatus": "blocking",
            "commands": ["go test ./" + witness_path], "preconditioned": False,
            "declaredMutationResistanceClaimId": "claim.none", "requiredEnvironmentClasses": ["ci"],
            "scenarioId": surface + "::" + anchor, "surfaceId": surface, "declaredWitnessRoutes": routes}


def impact_input(all_reasons):
    o = obligation("REQ.loans", "surface.loans", "lends", "tests/loans_test.go")
    doc = {"schemaVersion": 2, "changedPaths": ["src/loans.go"], "changedRequirementIds": ["REQ.loans"],
           "changedBindingRecordIds": [], "proofLikePaths": [], "ignoredProofLikePaths": [],
           "preexistingFailures": [], "nonClaims": ["Demo claim."], "obligationCatalog": [o],
           "changedWitnessPathCoverage": [], "generatedArtifactRules": [], "baseCommit": "abc123",
           "baseRef": "main", "headCommit": None, "headRef": "demo"}
    if all_reasons:
        doc["changedPaths"].append("tests/loans_test.go")
        doc["proofLikePaths"] = ["tests/loans_test.go"]
        doc["changedBindingRecordIds"] = [o["bindingRecordId"]]
        doc["changedWitnessPathCoverage"] = [{"path": "tests/loans_test.go", "routes": [
            {k: r[k] for k in ("bindingRecordId", "resolutionOrderIndex", "role", "selector", "witnessRouteId")}
            for r in o["declaredWitnessRoutes"]]}]
    return doc


for name, all_reasons in (("impact_all_reasons.json", True), ("impact_requirement_only.json", False)):
    with open(name, "w") as f:
        json.dump(impact_input(all_reasons), f, indent=1)
        f.write("\n")
