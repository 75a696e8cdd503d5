#!/usr/bin/env python3
"""Writes the inputs of the selective chain for a plan of N required commands.

gen.py <corvane> <dir> <n> writes <dir>/plan-input.json, runs selective-gate-plan
on it, and from the plan writes <dir>/evidence.json (one passed receipt per
planned command, given in reverse order, and a producer admission with one
producer receipt each) and <dir>/projection.json (the evidence, one route per
command, and one currentness and one trust verdict per obligation). The
decision input is the projection's output, <dir>/decision-input.json.
"""
import json
import os
import subprocess
import sys

corvane, work, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
digest = "sha256:" + "a" * 64


def write(name, doc):
    with open(os.path.join(work, name), "w") as f:
        json.dump(doc, f)


def run(command, source, target):
    with open(os.path.join(work, target), "wb") as out:
        code = subprocess.run([corvane, command, "--input", os.path.join(work, source)], stdout=out).returncode
    if code != 0:
        sys.exit("%s exited %d" % (command, code))


ids = ["cmd.%05d" % i for i in range(n - 1)]  # the secret scan is the last required command
write("plan-input.json", {
    "schemaVersion": 1, "changedPaths": [], "preexistingFailures": [],
    "baseCommands": [{"id": i, "command": "make " + i, "reason": "always"} for i in reversed(ids)],
    "packageCommands": [], "privatePathPrefixes": [],
    "scanObligation": {"command": "corvane secret-scan --input -", "commandId": "secret-scan",
                       "commandOwnership": "tessal_secret_scan", "mode": "diff-scoped", "reason": "secret_scan",
                       "required": True},
    "dependencyFreshness": {"command": "make deps", "paths": []},
    "publicApi": {"command": "make api", "touched": False},
    "requirementImpact": {"command": "make impact", "touched": False},
    "generatedArtifactRules": [], "artifactIntegrityPolicies": [], "touchedRequirementWitnesses": [],
    "archiveOrBinaryPathPatterns": [], "ignoredProofLikePaths": [], "proofLikePathPatterns": [],
    "nonClaims": ["Caller owns policy."]})
run("selective-gate-plan", "plan-input.json", "plan.json")
with open(os.path.join(work, "plan.json")) as f:
    plan = json.load(f)

commands = [(c["id"], c["command"]) for c in plan["requiredCommands"]]
receipts, producer_receipts, routes, currentness, trust = [], [], [], [], []
for k, (cid, text) in enumerate(commands):
    rid, ob = "receipt.%05d" % k, "obl.%05d" % k
    log, art, prov = "out/%05d.log" % k, ["out/%05d-a.xml" % k, "out/%05d-b.xml" % k], "out/%05d.prov" % k
    receipts.append({"id": cid, "command": text, "status": "passed", "exitCode": 0, "evidenceRef": log,
                     "artifactRefs": art, "producerReceiptId": rid})
    producer_receipts.append({"receiptId": rid, "producerId": "producer.ci", "receiptKind": "native_test",
                              "environmentClass": "ci.linux", "status": "passed", "subjectRef": cid,
                              "evidenceRef": log, "provenanceRef": prov, "artifactRefs": art,
                              "satisfiesMergeObligation": True, "nonClaim": "Caller-supplied."})
    routes.append({"commandId": cid, "command": text, "obligationId": ob, "requirementId": "REQ-%05d" % k,
                   "proofRouteRef": "route.%05d" % k, "obligationClass": "blocking", "owner": "team",
                   "reason": "planned", "evidenceRefs": ["docs/%05d.md" % k], "nonClaims": ["Caller-owned."]})
    currentness.append({"obligationId": ob, "requirementId": "REQ-%05d" % k, "proofRouteRef": "route.%05d" % k,
                        "receiptId": rid, "owner": "team", "reason": "fresh",
                        "currentnessChecks": [{"checkId": "c1", "checkClass": "toolchain", "recordedDigest": digest,
                                               "currentDigest": digest, "evidenceRefs": ["digests/c1.txt"],
                                               "nonClaims": ["n"]}],
                        "scopeChecks": [{"checkId": "s1", "scopeClass": "package_scope",
                                         "admissionState": "admitted_current_scope", "recordedScopeDigest": digest,
                                         "currentScopeDigest": digest, "reason": "reviewed",
                                         "evidenceRefs": ["scope/s1.txt"], "nonClaims": ["n"]}],
                        "evidenceRefs": [log], "nonClaims": ["n"]})
    trust.append({"obligationId": ob, "requirementId": "REQ-%05d" % k, "proofRouteRef": "route.%05d" % k,
                  "proofClassId": "proof.ci", "receiptId": rid, "receiptKind": "native_test",
                  "environmentClass": "ci.linux", "receiptStatus": "passed",
                  "producerAdmissionClass": "merge_satisfying", "trustClassId": "trust.ci", "provenanceRef": prov,
                  "artifactRefs": art, "evidenceRefs": [log], "nonClaims": ["n"]})
receipts.reverse()
routes.reverse()

evidence = {
    "schemaVersion": 1, "evidenceId": "bench.evidence", "evidenceClass": "merge_satisfying", "plan": plan,
    "receipts": receipts, "preexistingFailures": [], "nonClaims": ["Caller ran the commands."],
    "producerAdmission": {
        "schemaVersion": 1, "policyId": "policy.ci", "receiptKinds": ["native_test"],
        "environmentClasses": ["ci.linux"],
        "producers": [{"producerId": "producer.ci", "owner": "team.ci", "admissionLevel": "merge_satisfying",
                       "receiptKinds": ["native_test"], "environmentClasses": ["ci.linux"], "evidenceRefs": [],
                       "nonClaim": "Declared, not authenticated."}],
        "receipts": producer_receipts, "nonClaims": ["Caller reviewed the policy."]}}
write("evidence.json", evidence)
write("projection.json", {
    "schemaVersion": 1, "decisionId": "bench.decision", "evidence": evidence, "commandRoutes": routes,
    "receiptCurrentnessScopeAdmission": {"schemaVersion": 1, "admissionId": "bench.currentness",
                                         "obligationReceipts": currentness, "nonClaims": ["n"]},
    "receiptTrustClassAdmission": {
        "schemaVersion": 1, "policyId": "bench.trust", "nonClaims": ["n"],
        "trustClasses": [{"trustClassId": "trust.ci", "rank": 10, "allowedProducerAdmissionLevels": ["merge_satisfying"],
                          "allowedReceiptStatuses": ["passed"], "requiresArtifactRefs": True,
                          "requiresProvenanceRef": True, "nonClaims": ["n"]}],
        "proofClasses": [{"proofClassId": "proof.ci", "minimumTrustClassId": "trust.ci", "riskClass": "high",
                          "allowedReceiptKinds": ["native_test"], "allowedEnvironmentClasses": ["ci.linux"],
                          "owner": "team.qa", "rationale": "gates", "nonClaims": ["n"]}],
        "obligationReceipts": trust},
    "nonClaims": ["Caller routed the commands."]})
run("selective-gate-obligation-decision-input", "projection.json", "decision-input.json")
