#!/usr/bin/env python3
"""Writes a deployment-evidence-admission input of FACTS facts with URLS endpoint
objects each (half stable, half temporary), image refs, source commits,
metadata and raw operator evidence, with a policy of local, forbidden and
temporary-suffix indicators.

  gen.py OUT FACTS URLS
"""
import json
import sys


def main():
    out, facts, urls = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    fact_list = []
    for i in range(facts):
        endpoints = []
        for j in range(urls):
            if j % 2 == 0:
                endpoints.append({"endpointId": f"api.{i}.{j}", "endpointKind": "stable",
                                  "url": f"https://svc-{i}-{j}.b\u00fccher.example:8443/health?check={j}"})
            else:
                endpoints.append({"endpointId": f"preview.{i}.{j}", "endpointKind": "temporary",
                                  "url": f"https://pr-{i}-{j}.preview.example/",
                                  "temporaryEndpointApprovalRef": f"approvals/{i}/{j}",
                                  "replacementPlanRef": f"plans/{i}/{j}",
                                  "expiresAt": "2030-01-01T00:00:00.123Z"})
        fact_list.append({
            "factId": f"fact.{i:05d}", "kind": f"kind.{i % 10}",
            "refs": [f"releases/{i}/notes", f"changes/{i}"],
            "imageRefs": [f"registry.example/app-{i}@sha256:" + f"{i:064x}"],
            "sourceCommits": [f"{i:040x}"],
            "urls": endpoints,
            "metadata": {"owner": f"team-{i % 7}", "notes": [f"deployed in wave {i % 5}", "checked by the caller"]},
        })
    doc = {
        "schemaVersion": 1, "admissionId": "bench.deployment",
        "evidence": {"schema": "deploy.v1", "proofScope": "production", "deploymentClaim": "fleet deployed",
                     "evidenceId": "evidence.bench", "nonClaims": ["Not a rollout approval."], "facts": fact_list},
        "policy": {"requiredFactIds": [f"fact.{i:05d}" for i in range(0, facts, 10)],
                   "requiredFactKinds": [f"kind.{k}" for k in range(10)],
                   "expectedEvidenceSchema": "deploy.v1", "expectedProofScope": "production",
                   "expectedDeploymentClaim": "fleet deployed", "requiredNonClaims": ["Not a rollout approval."],
                   "localRefIndicators": ["localhost", "127.0.0.1", "::1", ".internal.", "\u30ed\u30fc\u30ab\u30eb"],
                   "forbiddenValueIndicators": ["do-not-cite", "scratch"],
                   "temporaryEndpointHostSuffixes": ["preview.example", "staging.example"],
                   "requireDigestPinnedImageRefs": True, "requireLowercaseSourceCommits": True},
        "rawOperatorEvidence": [{"evidenceRef": f"ops/log/{i}", "payload": {"line": f"deployed fact {i}"}}
                                for i in range(facts)],
        "nonClaims": ["Benchmark input."],
    }
    with open(out, "w") as f:
        json.dump(doc, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
