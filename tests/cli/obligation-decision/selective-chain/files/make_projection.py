import json
evidence = json.load(open("evidence.json"))
digest = "sha256:" + "a" * 64
def currentness(obligation, requirement, route, receipt):
    return {"obligationId": obligation, "requirementId": requirement, "proofRouteRef": route, "receiptId": receipt,
            "owner": "team.ci", "reason": "fresh run on this change",
            "currentnessChecks": [{"checkId": "c1", "checkClass": "toolchain", "recordedDigest": digest,
                                   "currentDigest": digest, "evidenceRefs": ["digests/toolchain.txt"],
                                   "nonClaims": ["Digests are caller-supplied."]}],
            "scopeChecks": [{"checkId": "s1", "scopeClass": "package_scope", "admissionState": "admitted_current_scope",
                             "recordedScopeDigest": digest, "currentScopeDigest": digest, "reason": "scope reviewed",
                             "evidenceRefs": ["scope/root.txt"], "nonClaims": ["Scope is caller-supplied."]}],
            "evidenceRefs": ["out/" + obligation + ".json"], "nonClaims": ["Currentness is caller-declared."]}
def trust(obligation, requirement, route, receipt, kind, artifacts, provenance):
    return {"obligationId": obligation, "requirementId": requirement, "proofRouteRef": route, "proofClassId": "proof.ci",
            "receiptId": receipt, "receiptKind": kind, "environmentClass": "ci.linux", "receiptStatus": "passed",
            "producerAdmissionClass": "merge_satisfying", "trustClassId": "trust.ci", "provenanceRef": provenance,
            "artifactRefs": artifacts, "evidenceRefs": ["out/trust.json"], "nonClaims": ["Trust is caller-declared."]}
projection = {
  "schemaVersion": 1, "decisionId": "tessal.decision.change-1", "evidence": evidence,
  "commandRoutes": [
    {"commandId": "secret-scan", "command": "corvane secret-scan --input -", "obligationId": "obl.scan",
     "requirementId": "REQ-SCAN", "proofRouteRef": "route.scan", "obligationClass": "blocking", "owner": "team.security",
     "reason": "No secret leaves the change.", "evidenceRefs": ["docs/scan.md"], "nonClaims": ["Route is caller-owned."]},
    {"commandId": "lint", "command": "make lint", "sourcePath": None, "obligationId": "obl.lint",
     "requirementId": "REQ-LINT", "proofRouteRef": "route.lint", "obligationClass": "blocking", "owner": "team.dev",
     "reason": "Style holds.", "evidenceRefs": ["docs/lint.md"], "nonClaims": ["Route is caller-owned."]}],
  "receiptCurrentnessScopeAdmission": {
    "schemaVersion": 1, "admissionId": "currentness.change-1",
    "obligationReceipts": [currentness("obl.lint", "REQ-LINT", "route.lint", "receipt.lint"),
                           currentness("obl.scan", "REQ-SCAN", "route.scan", "receipt.scan")],
    "nonClaims": ["Currentness is not producer authentication."]},
  "receiptTrustClassAdmission": {
    "schemaVersion": 1, "policyId": "trust.change-1",
    "trustClasses": [{"trustClassId": "trust.ci", "rank": 10, "allowedProducerAdmissionLevels": ["merge_satisfying"],
                      "allowedReceiptStatuses": ["passed"], "requiresArtifactRefs": False,
                      "requiresProvenanceRef": True, "nonClaims": ["Declared by the caller."]}],
    "proofClasses": [{"proofClassId": "proof.ci", "minimumTrustClassId": "trust.ci", "riskClass": "high",
                      "allowedReceiptKinds": ["lint", "scan"], "allowedEnvironmentClasses": ["ci.linux"],
                      "owner": "team.qa", "rationale": "merge gates", "nonClaims": ["Policy is caller-owned."]}],
    "obligationReceipts": [trust("obl.lint", "REQ-LINT", "route.lint", "receipt.lint", "lint", ["out/lint.sarif"], "out/lint.prov"),
                           trust("obl.scan", "REQ-SCAN", "route.scan", "receipt.scan", "scan", [], "out/scan.prov")],
    "nonClaims": ["The caller owns the ladder."]},
  "nonClaims": ["The caller routed every planned command."]}
json.dump(projection, open("projection.json", "w"), indent=1)
