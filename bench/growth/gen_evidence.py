"""Growth shapes of the evidence admissions: inputs written from scratch with
distinct valid records, so that every size is admitted the way the passing
end-to-end cases are (their records turn to failures when they repeat, and some
of their lists hold only enumerated words, so inflation cannot grow them)."""
import hashlib
import json
import os

from shapes import Shape, doubling, file_input


def _write(folder, doc, name="input.json"):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(doc, f, separators=(",", ":"))
    return path


def _shape(command, what, largest, build):
    """A shape whose input is one JSON file that build(size) returns."""
    def make(folder, size):
        path = _write(folder, build(size))
        return file_input([command, "--input", path], path, folder)
    return Shape("%s/%s" % (command, what), command, doubling(largest), 1, make)


# ---------------------------------------------------------------------------
# custom-rule-boundary: rules (sorted unique ids under their namespace), and the
# lists inside one rule.

def _custom_rule(i, globs=1, refs=1, claims=1):
    ns = "acme.lint%06d" % i
    return {
        "ruleId": ns + ".todo",
        "namespace": ns,
        "owner": "team-lint",
        "outputSchemaRef": "schemas/todo%06d.json" % i,
        "boundaryRole": "local_diagnostics_only",
        "severity": ("error", "info", "warning")[i % 3],
        "genericFindingEffect": "append_only",
        "genericDecisionEffect": "no_downgrade",
        "networkPolicy": "none",
        "credentialPolicy": "none",
        "affectedPathGlobs": ["src/m%06d/**/*.go" % g for g in range(globs)],
        "inputArtifactKinds": ["source_file%06d" % k for k in range(refs)],
        "inputArtifactRefs": ["src/m%06d/main.go" % k for k in range(refs)],
        "nonClaims": ["Does not judge TODO wording %06d." % k for k in range(claims)],
        "deterministicOutput": {"stableFindingIds": True, "stableOrdering": True, "secretRedaction": True},
        "remediation": {"kind": "documentation_ref", "summary": "See the TODO guide.", "commandRefs": []},
        "useLimit": {"scope": "module_scoped", "maxAffectedPathGlobs": max(globs, 1), "rationale": "Go sources only."},
        "removal": {"condition": "when the generic linter reports TODOs", "owner": "team-lint",
                    "reviewRef": "docs/review/todo%06d.md" % i},
    }


def _custom_boundary(rules, claims=1):
    return {"schemaVersion": 1, "boundaryId": "custom.main", "profileRef": "profile/repo.json",
            "rules": rules, "nonClaims": ["Caller does not claim coverage %06d." % k for k in range(claims)]}


def _custom_rule_shapes():
    cmd = "custom-rule-boundary"
    return [
        # Given in descending order: the command sorts the rules itself.
        _shape(cmd, "rules", 4000, lambda n: _custom_boundary([_custom_rule(i) for i in reversed(range(n))])),
        _shape(cmd, "globs-refs-claims-of-one-rule", 40000,
               lambda n: _custom_boundary([_custom_rule(0, globs=n, refs=n, claims=n)])),
        _shape(cmd, "boundary-non-claims", 100000, lambda n: _custom_boundary([_custom_rule(0)], claims=n)),
        # Every rule breaks two boundary checks: the failed result lists and sorts
        # a message for each.
        _shape(cmd, "rules-each-failing", 4000, lambda n: _custom_boundary([_failing_rule(i) for i in range(n)])),
    ]


def _failing_rule(i):
    rule = _custom_rule(i)
    rule["networkPolicy"] = "external"
    rule["credentialPolicy"] = "live"
    return rule


# ---------------------------------------------------------------------------
# deployment-evidence-admission: facts (each with refs, an image, a commit and
# two endpoints), all required by id; the indicator lists of the policy.

def _deploy_fact(i, urls=2):
    endpoints = []
    for u in range(urls):
        if u % 2 == 0:
            endpoints.append({"endpointId": "api%06d.public%06d" % (i, u), "endpointKind": "stable",
                              "url": "https://api%06d.example/health/%d" % (i, u)})
        else:
            endpoints.append({"endpointId": "api%06d.preview%06d" % (i, u), "endpointKind": "temporary",
                              "url": "https://pr-%d-%d.preview.example" % (i, u),
                              "temporaryEndpointApprovalRef": "approvals/pr-%d-%d" % (i, u),
                              "replacementPlanRef": "plans/pr-%d-%d" % (i, u), "expiresAt": "2030-01-01T00:00:00Z"})
    return {"factId": "deploy.api%06d" % i, "kind": "endpoint%d" % (i % 7),
            "refs": ["releases/v1.2.%d" % i],
            "imageRefs": ["registry.example/api%d@sha256:%064x" % (i, i)],
            "sourceCommits": ["%040x" % (i + 1)],
            "urls": endpoints}


def _deploy(facts, required, indicators=1, local=3, raw=0):
    doc = {
        "schemaVersion": 1,
        "admissionId": "deploy.api",
        "evidence": {"schema": "deploy.v1", "proofScope": "production", "deploymentClaim": "api deployed",
                     "evidenceId": "evidence.api", "nonClaims": ["Not a rollout approval."], "facts": facts},
        "policy": {
            "requiredFactIds": required,
            "requiredFactKinds": ["endpoint0"],
            "expectedEvidenceSchema": "deploy.v1",
            "expectedProofScope": "production",
            "expectedDeploymentClaim": "api deployed",
            "requiredNonClaims": ["Not a rollout approval."],
            "localRefIndicators": ["localhost", "127.0.0.1", "::1"] + ["int%06d.corp" % k for k in range(local - 3)],
            "forbiddenValueIndicators": ["DO-NOT-CITE-%06d" % k for k in range(indicators)],
            "temporaryEndpointHostSuffixes": ["preview.example"],
            "requireDigestPinnedImageRefs": True,
            "requireLowercaseSourceCommits": True,
        },
        "nonClaims": ["Caller review only."],
    }
    if raw:
        doc["rawOperatorEvidence"] = [{"evidenceRef": "ops/deploy-log-%06d" % k,
                                       "payload": {"note": "rollout step %d finished" % k, "step": k}}
                                      for k in range(raw)]
    return doc


def _deploy_shapes():
    cmd = "deployment-evidence-admission"

    def facts(n):
        return _deploy([_deploy_fact(i) for i in range(n)], ["deploy.api%06d" % i for i in reversed(range(n))])

    def urls(n):
        return _deploy([_deploy_fact(0, urls=n)], ["deploy.api000000"])

    return [
        _shape(cmd, "facts-required-by-id", 6000, facts),
        _shape(cmd, "urls-of-one-fact", 16000, urls),
        _shape(cmd, "forbidden-value-indicators", 100000,
               lambda n: _deploy([_deploy_fact(i) for i in range(4)], ["deploy.api000000"], indicators=n)),
        _shape(cmd, "local-ref-indicators", 100000,
               lambda n: _deploy([_deploy_fact(i) for i in range(4)], ["deploy.api000000"], local=n)),
        # Both lists at once: every ref, host and text value is tested against every indicator.
        _shape(cmd, "facts-x-local-ref-indicators", 6000,
               lambda n: _deploy([_deploy_fact(i) for i in range(n)], ["deploy.api000000"], local=n)),
        _shape(cmd, "facts-x-forbidden-value-indicators", 6000,
               lambda n: _deploy([_deploy_fact(i) for i in range(n)], ["deploy.api000000"], indicators=n)),
        _shape(cmd, "raw-operator-evidence", 50000,
               lambda n: _deploy([_deploy_fact(0)], ["deploy.api000000"], raw=n)),
    ]


# ---------------------------------------------------------------------------
# external-consumer: the witness commands of the pilot (whose plan digests the
# consumer proof must carry), the packed files and the pilot's non-claims. The
# other records keep the values of the passing case.

def _stable_digest(value):
    """The SHA-256 of the command's stable pretty JSON: two-space indented,
    bytewise-sorted keys, a closing line break (the text is ASCII here)."""
    return hashlib.sha256((json.dumps(value, sort_keys=True, indent=2) + "\n").encode()).hexdigest()


def _witness_command(i):
    return {"schemaVersion": 1, "id": "smoke.cli%06d" % i, "cwd": ".", "argv": ["corvane", "--help", "p%06d" % i],
            "environment": {"inherit": "none", "allowlist": [], "classes": ["ci"]},
            "timeoutMs": 1000, "networkPolicy": "none", "credentialClass": "none", "cachePolicy": "disabled",
            "expectedArtifacts": [], "parallelGroup": "a", "exitCodePolicy": {"kind": "zero", "successCodes": [0]}}


def _external_consumer(root, commands=1, files=0, claims=1):
    with open(os.path.join(root, "tests", "cli", "external-consumer", "passing", "stdin")) as f:
        doc = json.load(f)
    pilot = doc["input"]
    pilot["witnessPlan"]["commands"] = [_witness_command(i) for i in range(commands)]
    pilot["nonClaims"] = ["Tarball pilot only %06d." % k for k in range(claims)]
    record = doc["evidence"]["packMetadata"]["records"][0]
    record["files"] += [{"path": "dist/lib/m%06d.js" % k} for k in range(files)]
    record["files"].sort(key=lambda f: f["path"])
    # The plan the installed tool prints: the commands in id order, one parallel group.
    planned = sorted(pilot["witnessPlan"]["commands"], key=lambda c: c["id"])
    plan = {"commands": planned, "parallelGroups": [{"commandIds": [c["id"] for c in planned], "parallelGroup": "a"}]}
    proof = doc["evidence"]["consumerProof"]
    proof["cliWitnessPlanOutputSha256"] = _stable_digest(plan)
    proof["binarySmokeOutputSha256"] = _stable_digest({"plan": plan, "ruleId": pilot["binarySmokeProbeRuleId"]})
    return doc


def _external_consumer_shapes(root):
    cmd = "external-consumer"
    return [
        _shape(cmd, "witness-commands", 8000, lambda n: _external_consumer(root, commands=n)),
        _shape(cmd, "packed-files", 80000, lambda n: _external_consumer(root, files=n)),
        _shape(cmd, "pilot-non-claims", 100000, lambda n: _external_consumer(root, claims=n)),
    ]


# ---------------------------------------------------------------------------
# selective-gate-evidence: required commands of the plan, each met by one
# receipt and its admitted producer receipt.

def _selective_evidence(root, n, preexisting=0):
    with open(os.path.join(root, "tests", "cli", "selective-gate-evidence", "passed", "files", "input.json")) as f:
        doc = json.load(f)
    # Given unsorted: the command sorts them; any of them fails the evidence.
    doc["preexistingFailures"] = ["base branch check %06d is red" % ((k * 7919) % preexisting)
                                  for k in range(preexisting)]
    admission = doc["producerAdmission"]
    lint = next(r for r in admission["receipts"] if r["receiptKind"] == "lint")
    for i in range(n):
        cid = "lint%06d" % i
        doc["plan"]["requiredCommands"].append({"command": "make lint%06d" % i, "id": cid, "reason": "always"})
        doc["receipts"].append({"id": cid, "command": "make lint%06d" % i, "status": "passed", "exitCode": 0,
                                "evidenceRef": "out/lint%06d.log" % i, "artifactRefs": ["out/lint%06d.sarif" % i],
                                "producerReceiptId": "receipt.lint%06d" % i})
        receipt = dict(lint, receiptId="receipt.lint%06d" % i, subjectRef=cid, evidenceRef="out/lint%06d.log" % i,
                       provenanceRef="out/lint%06d.prov" % i, artifactRefs=["out/lint%06d.sarif" % i])
        admission["receipts"].append(receipt)
    doc["plan"]["requiredCommands"].sort(key=lambda c: c["id"])
    # Given in reverse order: the command orders the receipts itself.
    doc["receipts"].reverse()
    return doc


def _selective_evidence_shapes(root):
    return [_shape("selective-gate-evidence", "required-commands-x-receipts", 8000,
                   lambda n: _selective_evidence(root, n)),
            _shape("selective-gate-evidence", "preexisting-failures", 80000,
                   lambda n: _selective_evidence(root, 0, preexisting=n))]


# ---------------------------------------------------------------------------
# package-runtime-dependency-admission and release-authority: their only list is
# the caller's non-claims; every other field is one value or an enumerated word.

def _runtime_dependency(root, n):
    with open(os.path.join(root, "tests", "cli", "package-runtime-dependency-admission", "passed", "files",
                           "doc.json")) as f:
        doc = json.load(f)
    # In descending order: the admission keeps them in any order.
    doc["nonClaims"] = ["Caller checked the install log %06d." % k for k in reversed(range(n))]
    return doc


def _release_authority(root, n):
    with open(os.path.join(root, "tests", "cli", "release-authority", "passing", "stdin")) as f:
        doc = json.load(f)
    doc["nonClaims"] = ["Pilot only %06d." % k for k in reversed(range(n))]
    return doc


def _non_claim_shapes(root):
    return [
        _shape("package-runtime-dependency-admission", "non-claims", 100000, lambda n: _runtime_dependency(root, n)),
        _shape("release-authority", "non-claims", 100000, lambda n: _release_authority(root, n)),
    ]


def shapes(root):
    return (_custom_rule_shapes() + _deploy_shapes() + _external_consumer_shapes(root)
            + _selective_evidence_shapes(root) + _non_claim_shapes(root))
