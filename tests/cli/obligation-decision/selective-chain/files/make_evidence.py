import json, sys
plan = json.load(open("plan.json"))
producer = {
  "schemaVersion": 1, "policyId": "policy.ci", "receiptKinds": ["lint", "scan"], "environmentClasses": ["ci.linux"],
  "producers": [{"producerId": "producer.ci", "owner": "team.ci", "admissionLevel": "merge_satisfying",
                 "receiptKinds": ["lint", "scan"], "environmentClasses": ["ci.linux"], "evidenceRefs": ["ci/main.yml"],
                 "nonClaim": "CI runs are declared, not authenticated."}],
  "receipts": [
    {"receiptId": "receipt.lint", "producerId": "producer.ci", "receiptKind": "lint", "environmentClass": "ci.linux",
     "status": "passed", "subjectRef": "lint", "evidenceRef": "out/lint.log", "provenanceRef": "out/lint.prov",
     "artifactRefs": ["out/lint.sarif"], "satisfiesMergeObligation": True, "nonClaim": "The log is caller-supplied."},
    {"receiptId": "receipt.scan", "producerId": "producer.ci", "receiptKind": "scan", "environmentClass": "ci.linux",
     "status": "passed", "subjectRef": "secret-scan", "evidenceRef": "out/scan.json", "provenanceRef": "out/scan.prov",
     "artifactRefs": [], "satisfiesMergeObligation": True, "nonClaim": "The scan report is caller-supplied."}],
  "nonClaims": ["The caller reviewed the policy."]}
evidence = {
  "schemaVersion": 1, "evidenceId": "tessal.evidence.change-1", "evidenceClass": "merge_satisfying", "plan": plan,
  "receipts": [
    {"id": "secret-scan", "command": "corvane secret-scan --input -", "status": "passed", "exitCode": 0,
     "evidenceRef": "out/scan.json", "artifactRefs": [], "producerReceiptId": "receipt.scan"},
    {"id": "lint", "command": "make lint", "status": "passed", "exitCode": 0, "evidenceRef": "out/lint.log",
     "artifactRefs": ["out/lint.sarif"], "producerReceiptId": "receipt.lint"}],
  "preexistingFailures": [], "producerAdmission": producer, "nonClaims": ["The caller ran every planned command."]}
json.dump(evidence, open("evidence.json", "w"), indent=1)
