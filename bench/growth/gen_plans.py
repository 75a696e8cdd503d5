"""Growth shapes of the planning commands, whose inputs are written from scratch.

Their inputs carry ids that the commands recompute from the records' parts
(binding record and witness route digests, embedded reports checked against a
recomputation) or ids with a fixed grammar and order, so a renamed copy of an
end-to-end case is refused; each builder here lays down an input that is
admitted the same way at every size, with those ids computed as the command
computes them.

`change plan` has no shape here: every list of its snapshot is bounded by a
small constant (48 context refs, 12 required refs, 8 dependencies per ref, 12
findings).
"""
import hashlib
import json
import os

from shapes import Shape, doubling, file_input


def digest_ref(record):
    """The sha256 reference of a record's two-space indented, key-sorted bytes."""
    text = json.dumps(record, indent=2, sort_keys=True, ensure_ascii=False) + "\n"
    return "sha256:" + hashlib.sha256(text.encode()).hexdigest()


def binding_record_id(requirement, scenario, surface):
    return digest_ref({"domain": "tessal.compact.binding-record.v2", "requirementId": requirement,
                       "scenarioId": scenario, "surfaceId": surface})


def witness_route_id(binding, role, selector):
    return digest_ref({"bindingRecordId": binding, "domain": "tessal.compact.witness-route.v2", "role": role,
                       "selector": selector})


def write_json(folder, name, doc):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1, ensure_ascii=False)
        f.write("\n")
    return path


def json_shape(name, command, args, largest, build, tiny=4):
    """A shape whose input is one JSON file built by build(size); args follow the
    command's words and precede --input."""

    def make(folder, size):
        path = write_json(folder, "input.json", build(size))
        return file_input(command.split() + args + ["--input", path], path, folder)

    return Shape("%s/%s" % (command, name), command, doubling(largest), tiny, make)


# ---------------------------------------------------------------------------
# conformance-profile: n surfaces with one binding each, a profile per surface
# and the profile "all" that requires every surface.

def conformance_profile_input(n):
    surfaces, bindings, profiles = [], [], []
    for i in range(n):
        surface = "s%05d" % i
        requirement = "REQ-%05d" % i
        scenario = surface + "::check"
        record = binding_record_id(requirement, scenario, surface)
        refs = []
        for index, role in enumerate(["falsification", "positive"]):
            selector = "tests/s%05d.test.ts::%s" % (i, role)
            refs.append({"environmentClasses": ["local"], "resolutionOrderIndex": index, "role": role,
                         "selector": selector, "verifyCommands": ["npm test"],
                         "witnessRouteId": witness_route_id(record, role, selector)})
        surfaces.append({"preconditionedEnvironmentClasses": [], "requiredEnvironmentClasses": ["local"],
                         "surfaceId": surface})
        bindings.append({"bindingRecordId": record, "blockingStatus": "blocking",
                         "declaredMutationResistanceClaimId": "claim.none", "invariantRole": "primary",
                         "ownedInvariant": "inv.s%05d" % i, "requiredEnvironmentClasses": ["local"],
                         "requirementId": requirement, "scenarioId": scenario, "surfaceId": surface,
                         "verifyCommands": ["npm run check"], "witnessRefs": refs})
        profiles.append(conformance_profile("p-%05d" % i, [surface]))
    profiles.append(conformance_profile("all", [s["surfaceId"] for s in surfaces]))
    manifest_fields = {"authorityState": "owner_reviewed", "contractId": "demo.contract",
                       "contractKind": "tessal.conformance-manifest", "nonClaims": ["Profiles do not run commands."],
                       "normalizationProfile": "nfc", "sourceContract": "demo.source"}
    return {
        "manifest": dict(manifest_fields, schemaVersion=1, profiles=profiles),
        "policy": {"blockingStatuses": ["blocking"], "expectedManifest": manifest_fields,
                   "knownEnvironmentClasses": ["ci", "local"], "localEnvironmentClasses": ["local"]},
        "proofContract": {"bindings": bindings, "contractId": "demo.contract",
                          "declarationKind": "tessal.requirement-proof-route-declaration", "schemaVersion": 2,
                          "surfaces": surfaces},
        "schemaVersion": 2,
    }


def conformance_profile(profile_id, required):
    return {"allowedEnvironmentClasses": ["local"], "nonClaims": ["Profile scope is caller-declared."],
            "optionalSurfaceIds": [], "preconditionPolicy": "allow_preconditioned", "profileId": profile_id,
            "purpose": "Checks the surface.", "requiredSurfaceIds": required}


def conformance_profile_shapes():
    build = conformance_profile_input
    return [
        json_shape("verify-profiles-x-bindings", "conformance-profile", ["--verify"], 4000, build),
        json_shape("list-profiles", "conformance-profile", ["--list"], 4000, build),
        json_shape("profile-surfaces-x-bindings", "conformance-profile", ["--profile", "all"], 4000, build),
    ]


# ---------------------------------------------------------------------------
# pilot-admission: a passing non-blocking pilot with n of one list (blocking
# requirements, agent report routes, custom rules or impact demos).

def impact_obligation(requirement, surface, anchor, witness_path):
    binding = binding_record_id(requirement, surface + "::" + anchor, surface)
    routes = []
    for index, role in enumerate(["positive", "falsification"]):
        selector = "%s::%s_%s" % (witness_path, anchor, role)
        routes.append({"bindingRecordId": binding, "environmentClasses": ["ci"], "resolutionOrderIndex": index,
                       "role": role, "selector": selector, "verifyCommands": ["go test ./" + witness_path],
                       "witnessRouteId": witness_route_id(binding, role, selector)})
    routes.sort(key=lambda r: r["witnessRouteId"])
    return {"bindingRecordId": binding, "requirementId": requirement, "blockingStatus": "blocking",
            "commands": ["go test ./" + witness_path], "preconditioned": False,
            "declaredMutationResistanceClaimId": "claim.none", "requiredEnvironmentClasses": ["ci"],
            "scenarioId": surface + "::" + anchor, "surfaceId": surface, "declaredWitnessRoutes": routes}


def pilot_impact_demo(i):
    witness = "tests/loans%05d_test.go" % i
    source = "src/loans%05d.go" % i
    o = impact_obligation("REQ.loans%05d" % i, "surface.loans", "lends%05d" % i, witness)
    coverage = [{"path": witness, "routes": [{k: r[k] for k in ("bindingRecordId", "resolutionOrderIndex", "role",
                                                                "selector", "witnessRouteId")}
                                             for r in o["declaredWitnessRoutes"]]}]
    impact = {"schemaVersion": 2, "changedPaths": [source, witness], "changedRequirementIds": [o["requirementId"]],
              "changedBindingRecordIds": [o["bindingRecordId"]], "proofLikePaths": [witness],
              "ignoredProofLikePaths": [], "preexistingFailures": [], "nonClaims": ["Demo claim."],
              "obligationCatalog": [o], "changedWitnessPathCoverage": coverage, "generatedArtifactRules": [],
              "baseCommit": "abc123", "baseRef": "main", "headCommit": None, "headRef": "demo"}
    return {"demoId": "demo.loans%05d" % i, "sourceOwnedChangedPaths": [source],
            "generatedMirrorPaths": ["gen/loans%05d.pb.go" % i], "impactInput": impact}


def pilot_input(requirements=2, routes=1, rules=1, demos=1):
    reqs = [{"requirementId": "REQ.r%05d" % i, "status": "witness_backed" if i % 2 == 0 else "explicitly_deferred",
             "owner": "team.loans", "evidence": "tests pass"} for i in range(requirements)]
    witnessed = sum(1 for r in reqs if r["status"] == "witness_backed")
    return {
        "schemaVersion": 2, "pilotId": "pilot.loans",
        "profile": {"repositoryId": "loans", "repositoryClass": "service", "primaryLanguages": ["go"],
                    "structuredWitnessCommands": True, "customRuleBoundary": "profile_only",
                    "verifierCodeCopied": False, "commandMatcherBridge": "none"},
        "blockingRequirements": {
            "dispositionPolicy": "all_blocking_requirements_must_be_witnessed_or_explicitly_deferred",
            "totalBlockingRequirements": len(reqs), "witnessBackedRequirements": witnessed,
            "explicitlyDeferredRequirements": len(reqs) - witnessed, "unmappedRequirements": 0,
            "requirements": reqs[::-1]},
        "agentReportRoutes": [{"taskType": "review%05d" % i, "artifactPath": "reports/review%05d.json" % i,
                               "schemaId": "schema.review", "command": "corvane impact --input change.json",
                               "reportKind": "tessal.impact", "expectedUpdatePath": "reports/review%05d.json" % i}
                              for i in range(routes)],
        "cacheScheduler": {"schedulerPolicy": "bounded_parallel_groups", "destructiveConcurrencyAllowed": False,
                           "cacheKeyInputs": ["go.sum"], "invalidationInputs": ["go.mod"], "parallelGroups": ["unit"],
                           "maxParallelGroups": 1},
        "timingBudget": {"maxAddedSeconds": 2.5, "measuredSeparately": True,
                         "reportArtifactPath": "reports/timing.json", "trackedFixtureAsBaseline": False},
        "infrastructureBudget": {
            "customRules": [{"ruleId": "loans.rule%05d" % i, "owner": "team.loans", "purpose": "Checks loans.",
                             "downgradeGenericFailures": False} for i in range(rules)],
            "customRuleCount": rules, "maxCustomRuleCount": max(2, rules), "copiedVerifierFileCount": 0,
            "manualTruthSurfaceCount": 0, "maxManualTruthSurfaceCount": 1, "manualUpdateStepCount": 1,
            "maxManualUpdateStepCount": 1, "profileLines": 40, "maxProfileLines": 80},
        "falsePositiveBudget": {"enforcementMode": "non_blocking", "sampleWindowRuns": 20,
                                "maxAllowedFalsePositiveCount": 1, "dispositionOwner": "team.loans"},
        "rollback": {"versionPin": "1.2.3", "rollbackCommand": "git revert HEAD", "owner": "team.loans"},
        "impactDemos": [pilot_impact_demo(i) for i in range(demos)],
        "nonClaims": ["The pilot repository owns its witnesses."], "pilotMode": "non_blocking",
        "rolloutClaim": False, "packageVersionRef": "corvane@1.2.3", "metrics": {"runs": 12},
    }


def pilot_admission_shapes():
    return [
        json_shape("blocking-requirements", "pilot-admission", [], 40000, lambda n: pilot_input(requirements=n)),
        json_shape("report-routes", "pilot-admission", [], 20000, lambda n: pilot_input(routes=n)),
        json_shape("custom-rules", "pilot-admission", [], 40000, lambda n: pilot_input(rules=n)),
        json_shape("impact-demos", "pilot-admission", [], 2000, lambda n: pilot_input(demos=n)),
    ]


# ---------------------------------------------------------------------------
# spec-proof-bundle-admission: n requirements, each with one binding on its own
# witness command, scheduled in one parallel group, and m passed receipts over
# them; the receipt admission report is the one its owner writes for them.

def spec_proof_bundle_input(n, m):
    digest = "sha256:" + "a" * 64
    requirements, bindings, commands, plan_commands, policies = [], [], [], [], []
    for i in range(n):
        requirement, command = "REQ_r%05d" % i, "unit.c%05d" % i
        requirements.append({"requirementId": requirement, "ownerId": "team.auth", "specPath": "spec/r%05d.md" % i,
                             "claimLevel": "blocking", "proofState": "witness_backed", "nonClaims": []})
        bindings.append({"requirementId": requirement, "scenarioId": "s%05d_ok" % i, "witnessId": "t%05d" % i,
                         "witnessKind": "contract", "witnessPath": "tests/r%05d_test.cpp" % i,
                         "commandIds": [command], "environmentClasses": ["ci"],
                         "witnessSelectors": [{"command": "make unit FILTER=s%05d_ok" % i, "selector": "s%05d_ok" % i}]})
        commands.append({"commandId": command, "command": "make unit", "environmentClasses": ["ci"]})
        plan_commands.append({
            "schemaVersion": 1, "id": command, "cwd": ".", "argv": ["make", "unit"],
            "environment": {"inherit": "none", "allowlist": [], "classes": ["ci"]}, "timeoutMs": 60000,
            "networkPolicy": "none", "credentialClass": "none", "cachePolicy": "read-only",
            "expectedArtifacts": [{"kind": "log", "path": "out/c%05d.log" % i, "required": True}],
            "parallelGroup": "fast", "exitCodePolicy": {"kind": "zero", "successCodes": [0]}})
        policies.append({
            "commandId": command, "inputSelectors": ["src/**"], "outputSelectors": ["out/c%05d.log" % i],
            "resourceReads": [], "resourceWrites": [], "exclusiveLocks": [], "sideEffectClass": "none",
            "deterministicOutput": True, "cacheAdmissionRefs": ["cache/c%05d.json" % i],
            "retryPolicy": {"kind": "bounded", "maxAttempts": 2},
            "cancellationPolicy": {"kind": "cooperative", "graceMs": 500},
            "timeoutPolicy": {"kind": "bounded", "timeoutMs": 60000}, "nonClaims": ["Unit tests only."]})
    receipts = []
    for j in range(m):
        i = j % n
        receipts.append({
            "receiptId": "receipt.r%05d" % j, "receiptKind": "unit.c%05d" % i, "sourceRevision": "rev-abc",
            "proofPlanId": "sched.main", "proofBindingDigest": digest, "commandDigest": digest,
            "environmentClass": "ci", "environmentDigest": digest, "preconditionDigest": digest,
            "witnessSelectors": ["REQ_r%05d" % i], "witnessSelectorDigest": digest, "toolchainDigest": digest,
            "dependencyDigest": None, "runnerIdentity": "runner.one", "runnerClass": "ci",
            "producerId": "producer.ci", "producerAdmissionClass": "advisory", "startedAt": "2024-02-29T10:00:00Z",
            "finishedAt": "2024-02-29T10:01:00Z", "status": "passed", "exitCode": 0,
            "artifactRefs": [{"kind": "log", "path": "out/c%05d.log" % i, "sha256": digest}],
            "evidenceRefs": ["out/run.log"], "nonClaims": []})
    projected = sorted(({k: r[k] for k in ("environmentClass", "producerAdmissionClass", "producerId", "proofPlanId",
                                           "receiptId", "receiptKind", "runnerClass", "status")} for r in receipts),
                       key=lambda r: r["receiptId"])
    report = {
        "diagnostics": [{"key": "failures", "value": []}, {"key": "receipts", "value": projected}],
        "nonClaims": [
            "Proof receipt admission does not approve merge, release, rollout, or production readiness.",
            "Proof receipt admission does not authenticate producer identity.",
            "Proof receipt admission does not compute receipt freshness.",
            "Proof receipt admission does not execute native commands or prove command semantics.",
            "Proof receipt admission does not match receipts to current repository obligations.",
            "The caller ran these."],
        "reportId": "receipts.main", "reportKind": "tessal.proof-receipt-admission",
        "ruleResults": [
            {"diagnostics": [], "message": "tessal validates proof receipt shape without authenticating producers, "
                                           "executing commands, or deciding freshness",
             "ruleId": "tessal.proof-receipt-admission.boundary", "status": "passed"},
            {"diagnostics": [], "message": "receipts carry required plan, binding, command, environment, witness, "
                                           "runner, producer, timestamp, evidence, artifact, and non-claim fields",
             "ruleId": "tessal.proof-receipt-admission.receipts", "status": "passed"}],
        "schemaVersion": 1, "state": "passed",
        "summary": {"artifactRefCount": m, "blockedReceiptCount": 0, "declaredAdvisoryProducerClassReceiptCount": m,
                    "declaredMergeSatisfyingProducerClassReceiptCount": 0, "evidenceRefCount": m,
                    "failedReceiptCount": 0, "failureCount": 0, "notRunReceiptCount": 0, "passedReceiptCount": m,
                    "receiptCount": m}}
    return {
        "schemaVersion": 1, "bundleId": "bundle.main", "mergeRequiredReceiptIds": [],
        "nonClaims": ["Reviewed by the release captain."],
        "requirementBindings": {"schemaVersion": 1, "bindingId": "shelf.bindings", "requirements": requirements,
                                "bindings": bindings, "witnessCommands": commands,
                                "nonClaims": ["Login wording belongs to the auth team."]},
        "witnessPlan": {
            "schemaVersion": 1, "schedulerPlanId": "sched.main",
            "vocabulary": {"artifactKinds": ["log"], "credentialClasses": ["none"], "environmentClasses": ["ci"],
                           "environmentClassPolicies": [{"environmentClass": "ci", "networkPolicies": ["none"],
                                                         "credentialClasses": ["none"],
                                                         "cachePolicies": ["read-only"]}],
                           "parallelGroups": ["fast"]},
            "commands": plan_commands, "policies": policies, "nonClaims": ["Caller does not claim CI capacity."]},
        "receiptAdmission": {"report": report, "exitCode": 0, "receipts": receipts, "nonClaims": ["The caller ran these."],
                             "producers": [], "failures": []},
    }


def spec_proof_bundle_shapes():
    command = "spec-proof-bundle-admission"
    return [
        json_shape("requirements-bindings-commands", command, [], 2000, lambda n: spec_proof_bundle_input(n, 1)),
        json_shape("receipts", command, [], 4000, lambda n: spec_proof_bundle_input(1, n)),
    ]


# ---------------------------------------------------------------------------
# readiness-closeout: a passing closeout over a backlog of n readiness rows, each
# defined by the input, and r phrase rules whose subject is named by one row each
# without the rest of the claim.

def readiness_closeout_input(n, r):
    lines = ["", "# Release backlog", "", "### Launch readiness", "| Status | Row | Owner | Condition |",
             "| --- | --- | --- | --- |"]
    definitions = []
    for i in range(n):
        zone = " in zone%05d" % i if i < r else ""
        lines.append("| DONE | READY-%05d | ops | load test%s signed off |" % (i, zone))
        definitions.append({"rowId": "READY-%05d" % i, "expectedStatus": "DONE", "classification": "passed",
                            "evidenceClass": "caller.evidence", "reason": "caller review",
                            "requiredText": ["signed off"]})
    lines += ["| DONE | DOC-3 | docs | runbook written |",
              "| OPEN | CLOSE-1 | release | frontier open; this row does not prove deployment readiness |", ""]
    rules = [{"ruleId": "overclaim.production", "failureMessage": "production readiness is claimed",
              "subjectPhrases": ["deployment"], "evidencePhrases": ["readiness"], "predicatePhrases": ["is proven"],
              "directClaimPhrases": ["prove"]}]
    rules += [{"ruleId": "overclaim.zone%05d" % i, "failureMessage": "zone readiness is claimed",
               "subjectPhrases": ["zone%05d" % i], "evidencePhrases": ["readiness"], "predicatePhrases": ["is proven"],
               "directClaimPhrases": ["prove"]} for i in range(r)]
    return {
        "schemaVersion": 1,
        "frontier": {"rowId": "CLOSE-1", "openStatus": "OPEN", "closedStatus": "DONE",
                     "openRequiredText": ["frontier open"], "closedRequiredText": [],
                     "closedRowRequiredText": ["closed by"]},
        "inputDefinitions": definitions, "phraseRules": rules, "markdownText": "\n".join(lines),
        "reportId": "closeout.release", "exactCommand": "make closeout", "runIdentity": "run.release",
        "environmentPreconditions": ["staging cluster reachable"], "readinessSections": ["Launch readiness"],
        "readinessRowPrefixes": ["READY-"], "negatedNonClaimPhrases": ["does not prove deployment readiness"],
        "nonClaims": ["Caller review only."],
    }


def readiness_closeout_shapes():
    return [
        json_shape("rows-x-definitions", "readiness-closeout", [], 16000, lambda n: readiness_closeout_input(n, 0)),
        json_shape("phrase-rules-x-rows", "readiness-closeout", [], 8000, lambda n: readiness_closeout_input(n, n)),
    ]


# ---------------------------------------------------------------------------
# requirement-authoring-plan: a current source of n active requirements in
# groups of at most 1000 members, a candidate source that deprecates the first u
# of them, one candidate update per deprecation and r authoring references that
# every update cites.

def requirement_source(n, deprecated):
    groups = []
    for g in range(0, n, 1000):
        members = []
        for i in range(g, min(n, g + 1000)):
            lifecycle = {"state": "active"}
            if i < deprecated:
                lifecycle = {"state": "deprecated", "evidenceRefs": ["docs/why%05d.md" % i]}
            members.append({"requirementId": "REQ-PAY-%05d" % i, "statementCompletion": "The payment %d is captured "
                            "once." % i, "fields": {"nonClaimRefs": [], "lifecycle": lifecycle}})
        groups.append({"groupId": "RGRP-PAY%03d" % (g // 1000), "profileId": "RPROF-CORE", "statementStem": "",
                       "sharedPremises": ["A card is on file."], "members": members})
    return {
        "schemaVersion": 2, "kind": "tessal.requirement-source", "sourceId": "demo.authoring",
        "specPackagePath": "specs/authoring", "sourceNonClaims": ["Refunds are not covered."],
        "sourceNonClaimRefs": ["NCL-SRC"],
        "nonClaimDefinitions": [{"nonClaimId": "NCL-SRC", "statement": "Hardware faults are not covered."}],
        "vocabulary": [{"termId": "TERM-IDLE", "kind": "state", "label": "idle",
                        "definition": "No checkout is in progress."}],
        "derivations": [],
        "profiles": [{"profileId": "RPROF-CORE", "fields": {
            "nonClaims": [], "externalNonClaimRefs": [], "proofBindingRefs": [], "ownerId": "team.checkout",
            "claimLevel": "advisory", "riskClass": "low", "deferral": None,
            "updatePolicy": {"reviewOwnerId": "team.checkout"}}}],
        "groups": groups,
        "scenarios": [{"scenarioId": "SCN-PAY", "requirementIds": ["REQ-PAY-00000"], "parameters": [],
                       "preconditions": ["no checkout is in progress"], "actionSequence": ["pay"],
                       "expectedObservations": ["the payment was captured once"], "forbiddenObservations": [],
                       "examples": [], "vocabularyRefs": ["TERM-IDLE"], "nonClaimRefs": []}],
    }


def requirement_authoring_input(n, updates, refs):
    ref_ids = ["ref.code%05d" % i for i in range(refs)]
    return {
        "schemaVersion": 2, "authoringPlanId": "demo.authoring.plan", "mode": "pull_request_design",
        "currentRequirementSource": requirement_source(n, 0),
        "candidateRequirementSource": requirement_source(n, updates),
        "authoringRefs": [{"refId": ref, "kind": "code_summary", "path": "src/pay%05d.go" % i, "digest": None,
                           "summary": "Payment capture code.", "nonClaims": ["Observed only."]}
                          for i, ref in enumerate(ref_ids)],
        "candidateUpdates": [{"candidateId": "c.pay%05d" % i, "requirementId": "REQ-PAY-%05d" % i,
                              "operation": "deprecate", "sourceRefIds": ref_ids,
                              "rationale": "The owner retires single capture.",
                              "ownerQuestions": ["Is single capture retired?"],
                              "declaredProofObligations": [{
                                  "obligationId": "obl.pay%05d" % i, "kind": "native_witness",
                                  "ownerId": "team.checkout", "description": "A test shows the new capture.",
                                  "blocking": True, "evidenceRefs": []}]} for i in range(updates)],
        "nonClaims": ["The caller extracted the observations."],
    }


def requirement_authoring_shapes():
    command = "requirement-authoring-plan"
    return [
        json_shape("requirements-x-updates", command, [], 4000, lambda n: requirement_authoring_input(n, n, 1)),
        json_shape("authoring-refs", command, [], 40000, lambda n: requirement_authoring_input(2, 1, n)),
    ]


# ---------------------------------------------------------------------------
# adoption-workflow-plan: the ready gradual adoption with n caller non-claims (its
# input refs are one per input kind, a closed set).

def adoption_workflow_input(n):
    refs = [("witnesses", "witness_plan", "tessal/witness-plan.json"),
            ("bootstrap", "gradual_adoption_bootstrap", "tessal/bootstrap.json"),
            ("guidance", "gradual_adoption_guidance", "tessal/guidance.json"),
            ("profile", "repo_profile_scaffold", "tessal/profile-scaffold.json"),
            ("bindings", "requirement_bindings", "tessal/requirement-bindings.json"),
            ("gate-evidence", "selective_gate_evidence", "tessal/gate evidence.json"),
            ("gate-plan", "selective_gate_plan", "tessal/gate-plan.json")]
    return {"schemaVersion": 1, "workflowId": "acme.adoption.workflow", "scenario": "existing_gradual_adoption",
            "presetId": "python_service",
            "inputRefs": [{"refId": r, "inputKind": k, "path": p} for r, k, p in refs],
            "nonClaims": ["The platform team reviews planned route %06d." % i for i in range(n)]}


# ---------------------------------------------------------------------------
# agent-route: the routed public API check with n observed reports or n known
# changed paths (its available inputs are one per input kind, a closed set, and
# at most eight caller non-claims are admitted).

def agent_route_input(reports, paths):
    kinds = ["adoption", "coverage", "evidence", "obligation", "proof_binding", "release", "requirement_source",
             "transition"]
    doc = {"schemaVersion": 1, "routeId": "demo.route", "goal": "verify_typescript_public_api", "mode": "observe",
           "availableInputs": [{"kind": "typescript_public_api_manifest", "ref": "api/manifest.json"},
                               {"kind": "typescript_public_api_repo_root", "ref": "."}]}
    if reports:
        doc["observedReports"] = [{"kind": kinds[i % len(kinds)], "ref": "reports/r%06d.json" % i, "state": "passed"}
                                  for i in range(reports)][::-1]
    if paths:
        doc["knownChangedPaths"] = ["src/module%06d/index.ts" % i for i in range(paths)]
    return doc


def plan_route_shapes():
    return [
        json_shape("non-claims", "adoption-workflow-plan", [], 80000, adoption_workflow_input),
        json_shape("observed-reports", "agent-route", [], 40000, lambda n: agent_route_input(n, 0)),
        json_shape("observed-reports-full-envelope", "agent-route", ["--agent-envelope", "--agent-envelope-mode",
                                                                     "full"], 40000,
                   lambda n: agent_route_input(n, 0)),
        json_shape("known-changed-paths", "agent-route", [], 160000, lambda n: agent_route_input(0, n)),
    ]


# ---------------------------------------------------------------------------
# selective-gate-obligation-decision-input: a passed merge-satisfying evidence
# of n lint commands and the secret scan, each with its receipt, its producer
# receipt, its command route and its currentness and trust verdicts.

def obligation_decision_input(n):
    digest = "sha256:" + "a" * 64
    commands = [("lint%05d" % i, "make lint%05d" % i, "lint", "lint%05d" % i) for i in range(n)]
    commands.append(("secret-scan", "corvane secret-scan --input -", "scan", "scan"))
    required, receipts, producer_receipts, routes, current, trusted = [], [], [], [], [], []
    for cid, command, kind, stem in commands:
        scan = kind == "scan"
        entry = {"command": command, "id": cid, "reason": "secret_scan" if scan else "always"}
        if scan:
            entry["commandOwnership"] = "tessal_secret_scan"
        required.append(entry)
        artifacts = [] if scan else ["out/%s.sarif" % stem]
        evidence = "out/%s.%s" % (stem, "json" if scan else "log")
        receipts.append({"id": cid, "command": command, "status": "passed", "exitCode": 0, "evidenceRef": evidence,
                         "artifactRefs": artifacts, "producerReceiptId": "receipt." + stem})
        producer_receipts.append({
            "receiptId": "receipt." + stem, "producerId": "producer.ci", "receiptKind": kind,
            "environmentClass": "ci.linux", "status": "passed", "subjectRef": cid, "evidenceRef": evidence,
            "provenanceRef": "out/%s.prov" % stem, "artifactRefs": artifacts, "satisfiesMergeObligation": True,
            "nonClaim": "The log is caller-supplied."})
        obligation, requirement, route = "obl." + stem, "REQ-" + stem.upper(), "route." + stem
        routes.append({"commandId": cid, "command": command, "sourcePath": None, "obligationId": obligation,
                       "requirementId": requirement, "proofRouteRef": route, "obligationClass": "blocking",
                       "owner": "team.dev", "reason": "Style holds.", "evidenceRefs": ["docs/%s.md" % stem],
                       "nonClaims": ["Route is caller-owned."]})
        current.append({
            "obligationId": obligation, "requirementId": requirement, "proofRouteRef": route,
            "receiptId": "receipt." + stem, "owner": "team.ci", "reason": "fresh run on this change",
            "currentnessChecks": [{"checkId": "c1", "checkClass": "toolchain", "recordedDigest": digest,
                                   "currentDigest": digest, "evidenceRefs": ["digests/toolchain.txt"],
                                   "nonClaims": ["Digests are caller-supplied."]}],
            "scopeChecks": [{"checkId": "s1", "scopeClass": "package_scope",
                             "admissionState": "admitted_current_scope", "recordedScopeDigest": digest,
                             "currentScopeDigest": digest, "reason": "scope reviewed",
                             "evidenceRefs": ["scope/root.txt"], "nonClaims": ["Scope is caller-supplied."]}],
            "evidenceRefs": ["out/%s.json" % obligation], "nonClaims": ["Currentness is caller-declared."]})
        trusted.append({
            "obligationId": obligation, "requirementId": requirement, "proofRouteRef": route,
            "proofClassId": "proof.ci", "receiptId": "receipt." + stem, "receiptKind": kind,
            "environmentClass": "ci.linux", "receiptStatus": "passed", "producerAdmissionClass": "merge_satisfying",
            "trustClassId": "trust.ci", "provenanceRef": "out/%s.prov" % stem, "artifactRefs": artifacts,
            "evidenceRefs": ["out/trust.json"], "nonClaims": ["Trust is caller-declared."]})
    plan = {
        "artifactIntegrity": [], "changedPaths": [], "failures": [], "fallbackCoverage": [], "generatedArtifacts": [],
        "nonClaims": [
            "Caller owns policy.",
            "Selective gate plans classify caller-owned change and policy facts only.",
            "Selective gate plans do not decide consumer fallback policy for unknown edges or unbound proof-like "
            "paths.",
            "Selective gate plans do not execute commands, authenticate receipts, approve merge, or prove proof "
            "freshness."],
        "planState": "ok", "privatePathExclusions": {"appliesTo": ["artifact-integrity"], "pathPrefixes": []},
        "proofLikePaths": [], "publicApiContractTouched": False, "requiredCommands": required,
        "scanObligation": {"command": "corvane secret-scan --input -", "commandId": "secret-scan",
                           "commandOwnership": "tessal_secret_scan", "mode": "diff-scoped", "reason": "secret_scan",
                           "required": True},
        "schemaVersion": 1,
        "skippedGates": [{"id": "package-gates", "reason": "no_changed_package_roots"},
                         {"id": "requirement-impact", "reason": "no_changed_requirement_or_proof_like_paths"},
                         {"id": "generated-artifacts", "reason": "no_generated_artifact_source_or_output_changed"},
                         {"id": "dependency-freshness", "reason": "no_changed_workspace_dependency_surface"},
                         {"id": "public-api", "reason": "no_public_api_contract_surface_changed"},
                         {"id": "artifact-integrity", "reason": "no_changed_archive_or_external_artifact"}],
        "touchedRequirementWitnesses": [], "unknownEdges": []}
    return {
        "schemaVersion": 1, "decisionId": "tessal.decision.change-1",
        "evidence": {
            "schemaVersion": 1, "evidenceId": "tessal.evidence.change-1", "evidenceClass": "merge_satisfying",
            "plan": plan, "receipts": receipts, "preexistingFailures": [],
            "producerAdmission": {
                "schemaVersion": 1, "policyId": "policy.ci", "receiptKinds": ["lint", "scan"],
                "environmentClasses": ["ci.linux"],
                "producers": [{"producerId": "producer.ci", "owner": "team.ci", "admissionLevel": "merge_satisfying",
                               "receiptKinds": ["lint", "scan"], "environmentClasses": ["ci.linux"],
                               "evidenceRefs": ["ci/main.yml"],
                               "nonClaim": "CI runs are declared, not authenticated."}],
                "receipts": producer_receipts, "nonClaims": ["The caller reviewed the policy."]},
            "nonClaims": ["The caller ran every planned command."]},
        "commandRoutes": routes,
        "receiptCurrentnessScopeAdmission": {"schemaVersion": 1, "admissionId": "currentness.change-1",
                                             "obligationReceipts": current,
                                             "nonClaims": ["Currentness is not producer authentication."]},
        "receiptTrustClassAdmission": {
            "schemaVersion": 1, "policyId": "trust.change-1",
            "trustClasses": [{"trustClassId": "trust.ci", "rank": 10,
                              "allowedProducerAdmissionLevels": ["merge_satisfying"],
                              "allowedReceiptStatuses": ["passed"], "requiresArtifactRefs": False,
                              "requiresProvenanceRef": True, "nonClaims": ["Declared by the caller."]}],
            "proofClasses": [{"proofClassId": "proof.ci", "minimumTrustClassId": "trust.ci", "riskClass": "high",
                              "allowedReceiptKinds": ["lint", "scan"], "allowedEnvironmentClasses": ["ci.linux"],
                              "owner": "team.qa", "rationale": "merge gates",
                              "nonClaims": ["Policy is caller-owned."]}],
            "obligationReceipts": trusted, "nonClaims": ["The caller owns the ladder."]},
        "nonClaims": ["The caller routed every planned command."],
    }


def obligation_decision_shapes():
    return [json_shape("commands-receipts-routes", "selective-gate-obligation-decision-input", [], 2000,
                       obligation_decision_input)]


def shapes(root):
    return (conformance_profile_shapes() + pilot_admission_shapes() + spec_proof_bundle_shapes() +
            readiness_closeout_shapes() + requirement_authoring_shapes() + plan_route_shapes() +
            obligation_decision_shapes())
