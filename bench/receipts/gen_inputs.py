#!/usr/bin/env python3
"""Writes the receipt authority benchmark inputs: one document per command with
`count` receipts (obligation receipts, receipt references), in shuffled order.

  gen_inputs.py OUT_DIR COUNT

Currentness inputs carry 3-5 currentness checks and 1-2 scope checks per
receipt; proof receipts 3-5 artifact references. About a tenth of the records
draw a failure, so the reports are realistic rather than empty.
"""
import json
import os
import random
import sys

out, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(count)


def digest(i):
    return "sha256:%064x" % (i * 2654435761 % (1 << 256))


def shuffled(items):
    rng.shuffle(items)
    return items


def write(name, doc):
    with open(os.path.join(out, name + ".json"), "w") as f:
        json.dump(doc, f, indent=1)


kinds = ["kind.%02d" % k for k in range(20)]
classes = ["env.%02d" % e for e in range(8)]
producers = ["producer.%03d" % p for p in range(50)]

write("receipt-producer-admission", {
    "schemaVersion": 1, "policyId": "policy.bench", "receiptKinds": kinds, "environmentClasses": classes,
    "producers": shuffled([{
        "producerId": p, "owner": "team.%d" % (i % 7), "admissionLevel": "merge_satisfying" if i % 2 else "advisory",
        "receiptKinds": sorted(rng.sample(kinds, 10)), "environmentClasses": sorted(rng.sample(classes, 4)),
        "evidenceRefs": ["policy/%s.md" % p], "nonClaim": "Declared by the caller."} for i, p in enumerate(producers)]),
    "receipts": shuffled([{
        "receiptId": "receipt.%06d" % i, "producerId": producers[i % 50] if i % 97 else "producer.unknown",
        "receiptKind": kinds[i % 20], "environmentClass": classes[i % 8],
        "status": "passed" if i % 11 else "failed", "subjectRef": "cmd.%06d" % i, "evidenceRef": "out/%06d.log" % i,
        "provenanceRef": "out/%06d.prov" % i if i % 13 else None,
        "artifactRefs": ["out/%06d/%d.xml" % (i, a) for a in range(3 + i % 3)],
        "satisfiesMergeObligation": i % 3 == 0, "nonClaim": "Caller-run receipt."} for i in range(count)]),
    "nonClaims": ["Benchmark input."]})

write("receipt-currentness-scope", {
    "schemaVersion": 1, "admissionId": "currentness.bench",
    "obligationReceipts": shuffled([{
        "obligationId": "obl.%06d" % i, "requirementId": "REQ-%06d" % i, "proofRouteRef": "route.%06d" % i,
        "receiptId": "receipt.%06d" % i, "owner": "team.ci", "reason": "reuse the last run",
        "currentnessChecks": shuffled([{
            "checkId": "check.%d" % c, "checkClass": "subject.%d" % c, "recordedDigest": digest(i * 7 + c),
            "currentDigest": digest(i * 7 + c + (1 if (i + c) % 37 == 0 else 0)),
            "evidenceRefs": ["digests/%06d/%d.txt" % (i, c)],
            "nonClaims": ["Consumer declarations require independent evidence."]} for c in range(3 + i % 3)]),
        "scopeChecks": shuffled([{
            "checkId": "scope.%d" % s, "scopeClass": "package_scope",
            "admissionState": ["admitted_current_scope", "not_applicable", "unknown_current_scope"][(i + s) % 3 if i % 10 == 0 else 0],
            "recordedScopeDigest": digest(i), "currentScopeDigest": digest(i), "reason": "scope reviewed",
            "evidenceRefs": ["scope/%06d/%d.txt" % (i, s)],
            "nonClaims": ["Consumer declarations require independent evidence."]} for s in range(1 + i % 2)]),
        "evidenceRefs": ["receipts/%06d.json" % i, "logs/%06d.txt" % i],
        "nonClaims": ["Current subjects and scope are supplied by the consumer."]} for i in range(count)]),
    "nonClaims": ["Benchmark input."]})

levels = [["advisory", "merge_satisfying"], ["merge_satisfying"]]
write("receipt-trust-class", {
    "schemaVersion": 1,
    "trustClasses": shuffled([{
        "trustClassId": "trust.%02d" % t, "rank": t + 1, "allowedProducerAdmissionLevels": levels[min(t, 1)],
        "allowedReceiptStatuses": ["passed"] if t else ["failed", "passed"], "requiresArtifactRefs": t > 0,
        "requiresProvenanceRef": t > 1, "nonClaims": ["Declared."]} for t in range(8)]),
    "proofClasses": shuffled([{
        "proofClassId": "proof.%02d" % p, "minimumTrustClassId": "trust.%02d" % (p % 8), "riskClass": "risk.%d" % (p % 3),
        "allowedReceiptKinds": sorted(rng.sample(kinds, 12)), "allowedEnvironmentClasses": sorted(rng.sample(classes, 5)),
        "owner": "team.qa", "rationale": "release gate", "nonClaims": ["Policy is caller-owned."]} for p in range(40)]),
    "obligationReceipts": shuffled([{
        "obligationId": "obl.%06d" % i, "requirementId": "REQ-%06d" % i, "proofRouteRef": "route.%06d" % i,
        "proofClassId": "proof.%02d" % (i % 40), "receiptId": "receipt.%06d" % i, "receiptKind": kinds[i % 20],
        "environmentClass": classes[i % 8], "receiptStatus": "passed" if i % 9 else "failed",
        "producerAdmissionClass": "merge_satisfying", "trustClassId": "trust.%02d" % (i % 8),
        "provenanceRef": "prov/%06d.json" % i, "artifactRefs": ["out/%06d/%d.xml" % (i, a) for a in range(2)],
        "evidenceRefs": ["logs/%06d.txt" % i], "nonClaims": ["Declared receipt."]} for i in range(count)]),
    "policyId": "trust.bench", "nonClaims": ["Benchmark input."]})

write("proof-receipt-admission", {
    "schemaVersion": 1, "receiptSetId": "receipts.bench",
    "receipts": shuffled([{
        "receiptId": "receipt.%06d" % i, "receiptKind": kinds[i % 20], "sourceRevision": "rev-%06d" % i,
        "proofPlanId": "plan.bench", "proofBindingDigest": digest(i), "commandDigest": digest(i + 1),
        "environmentClass": classes[i % 8], "environmentDigest": digest(i + 2), "preconditionDigest": digest(i + 3),
        "witnessSelectors": ["REQ-%06d" % i, "REQ-%06d-B" % i], "witnessSelectorDigest": digest(i + 4),
        "toolchainDigest": digest(i + 5), "dependencyDigest": digest(i + 6) if i % 2 else None,
        "runnerIdentity": "runner.%d" % (i % 5), "runnerClass": "ci", "producerId": producers[i % 50],
        "producerAdmissionClass": "merge_satisfying" if i % 4 else "advisory",
        "provenanceRef": "prov/%06d.json" % i if i % 29 else None,
        "startedAt": "2024-02-29T10:%02d:%02d.5Z" % (i % 60, i % 59), "finishedAt": "2024-02-29T11:00:00.50Z",
        "status": "passed" if i % 17 else "failed", "exitCode": 0 if i % 17 else 2,
        "artifactRefs": shuffled([{"kind": ["artifact", "log", "report"][a % 3], "path": "out/%06d/%d" % (i, a),
                                   "sha256": digest(i * 5 + a)} for a in range(3 + i % 3)]),
        "evidenceRefs": ["logs/%06d.txt" % i], "nonClaims": []} for i in range(count)]),
    "nonClaims": ["Benchmark input."]})

write("producer-policy-self-proof", {
    "schemaVersion": 1, "guardId": "guard.bench", "policyId": "policy.bench", "policyChangeId": "change.bench",
    "policyOwner": "team.release", "policySurfaceRefs": ["policy/producers.json"], "baselinePolicyDigest": digest(1),
    "proposedPolicyDigest": digest(2), "policyChangeDigest": digest(3),
    "admissionChanges": shuffled([{
        "changeId": "change.%04d" % c, "changeKind": "promote_to_merge_satisfying", "producerId": producers[c % 50],
        "producerClass": "hosted", "proofClass": "native", "receiptKind": kinds[c % 20], "environmentClass": classes[c % 8],
        "provenanceRuleRef": "policy/prov.md", "artifactRetentionRuleRef": "policy/keep.md",
        "fromAdmissionLevel": "advisory", "toAdmissionLevel": "merge_satisfying", "evidenceRefs": ["policy/review.md"],
        "nonClaimRefs": [], "nonClaim": "Declared."} for c in range(max(1, count // 10))]),
    "mergeObligationReceiptRefs": shuffled([{
        "usedForPolicyChangeId": "change.bench", "satisfiesMergeObligation": i % 2 == 0, "receiptId": "receipt.%06d" % i,
        "producerId": producers[i % 50], "producerClass": "hosted", "proofClass": "native", "receiptKind": kinds[i % 20],
        "environmentClass": classes[i % 8], "provenanceRuleRef": "policy/prov.md",
        "artifactRetentionRuleRef": "policy/keep.md", "producerAdmissionClass": "merge_satisfying",
        "receiptStatus": "passed", "proofReceiptRef": "receipts/%06d.json" % i, "proofReceiptDigest": digest(i),
        "evidenceRef": "logs/%06d.txt" % i, "nonClaimRefs": [], "nonClaim": "Declared."} for i in range(count)]),
    "nonClaimRefs": [], "nonClaims": ["Benchmark input."]})
