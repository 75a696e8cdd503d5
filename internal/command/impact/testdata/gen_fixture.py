#!/usr/bin/env python3
# Writes the impact fixtures: three obligations whose binding record and witness
# route ids are derived here independently of the package.
#   gen_fixture.py > failed.json; gen_fixture.py ok > ok.json
import hashlib, json, sys
def ref(o): return "sha256:" + hashlib.sha256((json.dumps(o, indent=2, sort_keys=True, ensure_ascii=False) + "\n").encode()).hexdigest()
def brid(req, surf, anchor):
    return ref({"domain": "tessal.compact.binding-record.v2", "requirementId": req, "scenarioId": surf + "::" + anchor, "surfaceId": surf})
def wrid(b, role, sel): return ref({"bindingRecordId": b, "domain": "tessal.compact.witness-route.v2", "role": role, "selector": sel})
def obligation(req, surf, anchor, path):
    b = brid(req, surf, anchor)
    routes = []
    for i, role in enumerate(["positive", "falsification"]):
        sel = f"{path}::{anchor}_{role}"
        routes.append({"bindingRecordId": b, "environmentClasses": ["ci"], "resolutionOrderIndex": i, "role": role,
                       "selector": sel, "verifyCommands": [f"go test ./{path}"], "witnessRouteId": wrid(b, role, sel)})
    routes.sort(key=lambda r: r["witnessRouteId"])
    return {"bindingRecordId": b, "requirementId": req, "blockingStatus": "blocking", "commands": [f"go test ./{path}"],
            "preconditioned": False, "declaredMutationResistanceClaimId": "claim.none", "requiredEnvironmentClasses": ["ci"],
            "scenarioId": surf + "::" + anchor, "surfaceId": surf, "declaredWitnessRoutes": routes}
a = obligation("REQ.checkout", "surface.api", "pays", "tests/pay_test.go")
b = obligation("REQ.checkout", "surface.api", "refunds", "tests/refund_test.go")
c = obligation("REQ.ledger", "surface.ledger", "posts", "tests/ledger_test.go")
cover = lambda o: {"path": o["declaredWitnessRoutes"][0]["selector"].split("::")[0],
                   "routes": [{k: r[k] for k in ("bindingRecordId", "resolutionOrderIndex", "role", "selector", "witnessRouteId")} for r in o["declaredWitnessRoutes"]]}
doc = {"schemaVersion": 2,
       "changedPaths": ["tests/ledger_test.go", "src/checkout.go", "gen/api.pb.go", "docs/notes.md"],
       "changedRequirementIds": ["REQ.checkout"],
       "changedBindingRecordIds": [c["bindingRecordId"]],
       "proofLikePaths": ["tests/ledger_test.go", "tests/orphan_test.go", "tests/ignored_test.go"],
       "ignoredProofLikePaths": ["tests/ignored_test.go"],
       "preexistingFailures": [],
       "nonClaims": ["Caller owns the diff."],
       "obligationCatalog": [c, a, b],
       "changedWitnessPathCoverage": sorted([cover(a), cover(c)], key=lambda x: x["path"]),
       "generatedArtifactRules": [{"generatedPath": "gen/api.pb.go", "sourcePathPatterns": ["proto/**/*.proto"]},
                                  {"generatedPath": "gen/other.go", "sourcePathPatterns": []}],
       "baseCommit": "abc123", "baseRef": " main ", "headCommit": None, "headRef": "feature"}
if len(sys.argv) > 1 and sys.argv[1] == "ok":
    doc["changedPaths"].append("proto/v1/api.proto")
    doc["unboundProofChangeRationale"] = "Orphan test is a new smoke check."
print(json.dumps(doc, indent=1))
