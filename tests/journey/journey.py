#!/usr/bin/env python3
"""The whole journey of a team adopting corvane, on a copy of examples/shelf-api.

Each step runs the real executable and feeds its output to the next, as a team
would: the adoption plan, the owner-approved requirement source with its
bindings and test evidence, materialization and both agent integrations, the
project status and next action, the coverage page, then one change to a source
file taken through the changed paths, impact, the selective gate plan, its
evidence and the obligation decision, and a one-shot review in the local
requirement browser ended by the reviewer's question. The journey checks each exit code and the
few facts that tie the steps together; with --show it prints what a person
reads at each step.

Usage: journey.py <corvane> [--show]
"""
import http.client
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "examples", "shelf-api")
BINARY = os.path.abspath(sys.argv[1])
SHOW = "--show" in sys.argv[2:]


class JourneyError(Exception):
    pass


def say(title, text=""):
    if SHOW:
        print("== " + title)
        if text:
            print(text.rstrip("\n"))
        print()


def run(*args, stdin=None, want=0):
    proc = subprocess.run([BINARY, *args], input=stdin, capture_output=True, text=True)
    if want is not None and proc.returncode != want:
        raise JourneyError("%s exited %d (want %d): %s" % (" ".join(args[:3]), proc.returncode, want,
                                                            proc.stderr.strip() or proc.stdout[:400]))
    return proc


def run_json(*args, want=0):
    return json.loads(run(*args, want=want).stdout)


def check(what, condition):
    if not condition:
        raise JourneyError("check failed: " + what)


def write_json(path, value):
    with open(path, "w") as f:
        json.dump(value, f, indent=2)
        f.write("\n")
    return path


def guide_template(route, fence="```json\n", end="  ```\n"):
    text = run(*route.split(), "--help").stdout
    start = text.index(fence) + len(fence)
    return json.loads(text[start:text.index(end, start)])


# ---------------------------------------------------------------------------
# The owner-approved records of the example: two lending requirements, bound to
# the example's own node tests.

COMMAND = {"commandId": "cmd.node-test", "command": "npm test", "environmentClasses": ["local"]}
TEST_FILE = "test/shelf.test.ts"
# Selectors are the tests' names as node --test-name-pattern expressions, a dot
# standing for each blank.
WITNESSES = {
    "REQ-LOAN-001": ("witness.loan_due", "a.loan.is.due.back.after.the.loan.period"),
    "REQ-LOAN-002": ("witness.loan_twice", "a.book.on.loan.cannot.be.lent.again"),
}


def requirement_source():
    with open(os.path.join(HERE, "shelf_lending.json")) as f:
        return json.load(f)


def binding_record():
    requirements, bindings = [], []
    for req, (witness, name) in sorted(WITNESSES.items()):
        requirements.append({"requirementId": req, "ownerId": "team.shelf",
                             "specPath": "specs/lending/requirements.v2.json", "claimLevel": "blocking",
                             "proofState": "witness_backed", "nonClaims": []})
        bindings.append({"requirementId": req, "scenarioId": "SCN-LEND", "witnessId": witness,
                         "witnessKind": "contract", "witnessPath": TEST_FILE, "commandIds": [COMMAND["commandId"]],
                         "environmentClasses": ["local"],
                         "witnessSelectors": [{"command": "npm test -- --test-name-pattern=%s" % name,
                                               "selector": name}]})
    return {"schemaVersion": 1, "bindingId": "shelf.lending.bindings", "requirements": requirements,
            "bindings": bindings, "witnessCommands": [COMMAND],
            "nonClaims": ["Bindings name the example's node tests; they do not run them."]}


def inventory_record():
    entries = []
    for req, (witness, name) in sorted(WITNESSES.items()):
        short = witness.split(".", 1)[1]
        entries.append({"testId": short, "selector": "%s::%s" % (TEST_FILE, name), "sourcePath": TEST_FILE,
                        "ownerId": "team.shelf", "evidenceClass": "declared_semantic_falsifier_route",
                        "requirementRefs": [req], "ownerInvariantRefs": [], "commandRefs": [COMMAND["commandId"]],
                        "witnessRefs": [witness], "nonClaims": [],
                        "falsifier": {"falsifierId": "fals." + short, "negativeCaseId": "neg." + short,
                                      "wrongImplementationClassId": "wrong." + short, "dominanceGroup": "group.loan",
                                      "supersedes": []},
                        "oracle": {"oracleId": "oracle." + short, "oracleKind": "exact_output",
                                   "assertionSummary": "The test asserts: %s." % name.replace(".", " "),
                                   "expectedPublicOutcome": "The assertion holds."}})
    return {"schemaVersion": 1, "authority": "caller_owned_inventory", "inventoryId": "shelf.lending.inventory",
            "ownerId": "team.shelf", "nonClaims": ["The inventory lists the example's node tests."],
            "entries": entries}


# ---------------------------------------------------------------------------
# The steps.

def adopt(root, work):
    plan_text = run("adopt", "plan", "--repo-root", root, "--mode", "fresh", "--format", "text").stdout
    say("adopt plan (what the adoption plan says)", plan_text)
    plan = run_json("adopt", "plan", "--repo-root", root, "--mode", "fresh", "--format", "json")
    request = guide_template("adopt materialize plan")
    request.update({"requestId": "shelf.lending.materialization", "projectId": "shelf.lending",
                    "sourcePlan": plan, "requirementSources": [requirement_source()],
                    "nonClaims": ["The lending requirements were approved by the shelf team."]})
    request["requirementProofBinding"]["record"] = binding_record()
    request["testEvidenceInventory"]["record"] = inventory_record()
    path = write_json(os.path.join(work, "materialization-request.json"), request)

    planned = run_json("adopt", "materialize", "plan", "--input", path, "--repo-root", root)
    tx = planned["transaction"]["transactionId"]
    ds = planned["transaction"]["desiredStateId"]
    written = [op["path"] for op in planned["transaction"]["operations"]]
    check("the plan writes the source, the manifest, the bindings and the inventory", written == [
        "specs/lending/requirements.v2.json", "tessal/project.v1.json", "tessal/requirement-bindings.json",
        "tessal/test-evidence-inventory.json"])
    receipt = run_json("adopt", "materialize", "apply", "--input", path, "--repo-root", root,
                       "--expect-transaction", tx, "--expect-desired-state", ds)
    check("materialization passed", receipt["state"] == "passed")
    for relative in written:
        check("%s exists" % relative, os.path.isfile(os.path.join(root, relative)))
    say("adopt materialize apply (files written)", "\n".join(written))
    return request


def integrate(root):
    skills = []
    for tool in ("claude", "codex"):
        planned = run_json("integration", "plan", "--tool", tool, "--operation", "install", "--repo-root", root)
        tx = planned["transaction"]["transactionId"]
        ds = planned["transaction"]["desiredStateId"]
        receipt = run_json("integration", "apply", "--tool", tool, "--operation", "install", "--repo-root", root,
                           "--expect-transaction", tx, "--expect-desired-state", ds)
        check("%s integration installed" % tool, receipt["state"] == "passed")
        state = run_json("integration", "check", "--tool", tool, "--repo-root", root)
        check("%s integration is current" % tool, state["state"] == "current")
        skills += [op["path"] for op in planned["transaction"]["operations"]]
    say("integration apply (agent skill files written)", "\n".join(skills))


def status(root):
    record = run_json("status", "--repo-root", root, "--format", "json")
    text = run("status", "--repo-root", root, "--format", "text").stdout
    action = run_json("next", "--repo-root", root, "--format", "json")
    next_text = run("next", "--repo-root", root, "--format", "text").stdout
    check("status and next agree", record["statusId"] == action["statusRef"])
    check("the status text stays short", len(text.splitlines()) <= 16 and len(text.encode()) <= 4096)
    say("status and next (what the project looks like now)", text + next_text)
    return record


def coverage(root, work, request):
    text = run("requirement-coverage-input-compose", "--help").stdout
    marker = "Request template (the null members must be filled; the template itself is refused):\n"
    start = text.index(marker) + len(marker)
    compose = json.loads(text[start:text.index("\n  A surface", start)])
    universe = compose["coverageUniverse"]
    universe.update({"universeId": "shelf.lending.universe", "ownerIds": ["team.shelf"],
                     "codeSurfaces": [{"surfaceId": "code.shelf", "ownerId": "team.shelf", "path": "src/shelf.ts"}],
                     "specSurfaces": [{"surfaceId": "spec.lending", "ownerId": "team.shelf",
                                       "path": "specs/lending/requirements.v2.json"}],
                     "testSurfaces": [{"surfaceId": "test.shelf", "ownerId": "team.shelf", "path": TEST_FILE}],
                     "commandRefs": [COMMAND["commandId"]]})
    compose.update({"composerInputId": "shelf.lending.coverage-compose", "viewInputId": "shelf.lending.coverage",
                    "selectedOwnerIds": ["team.shelf"], "requirementSource": request["requirementSources"][0],
                    "requirementProofBinding": request["requirementProofBinding"]["record"],
                    "testEvidenceInventory": request["testEvidenceInventory"]["record"]})
    composed = run("requirement-coverage-input-compose", "--input", write_json(os.path.join(work, "compose.json"), compose))
    view_input = os.path.join(work, "coverage-input.json")
    with open(view_input, "w") as f:
        f.write(composed.stdout)
    record = run_json("requirement-coverage-view", "--input", view_input, "--format", "json")
    check("the coverage view passes over both requirements", record["state"] == "passed" and
          sorted(r["requirementId"] for r in record["requirementCoverage"]) == sorted(WITNESSES))
    page = run("requirement-coverage-view", "--input", view_input, "--format", "html")
    check("the coverage page is one HTML document", page.stdout.lstrip().lower().startswith("<!doctype html"))
    page_path = os.path.join(work, "coverage.html")
    with open(page_path, "w") as f:
        f.write(page.stdout)
    say("requirement-coverage-view --format html (the coverage page)",
        "state %s; page written to %s" % (record.get("state"), page_path))
    return record


def compact_contract():
    rows = []
    for i, (req, (witness, name)) in enumerate(sorted(WITNESSES.items())):
        selector = "%s::%s" % (TEST_FILE, name)
        rows.append([req, "shelf.lending", "shelf.lending::" + witness.split(".", 1)[1], "primary",
                     witness.split(".", 1)[1], "blocking", ["local"], [selector, ["local"], ["npm test"], 2 * i],
                     [selector + ".refused", ["local"], ["npm test"], 2 * i + 1], ["npm test"], "claim.none"])
    return {"schema_version": 2, "authority_state": "caller_owned_declaration",
            "contract_kind": "requirement_proof_route_declaration",
            "normalization_profile": "tessal.compact.declaration.v2", "contract_id": "shelf.lending.contract",
            "surface_columns": ["surface_id", "required_environment_classes", "preconditioned_environment_classes"],
            "binding_columns": ["requirement_id", "surface_id", "scenario_id", "invariant_role", "owned_invariant",
                                "blocking_status", "required_environment_classes", "positive_witness",
                                "falsification_witness", "verify_commands", "declared_mutation_resistance_claim_id"],
            "witness_columns": ["selector", "environment_classes", "verify_commands", "resolution_order_index"],
            "non_claims": ["The contract routes the example's node tests."],
            "surfaces": [["shelf.lending", ["local"], []]], "bindings": rows}


def change(root, work, request):
    changed = "src/shelf.ts"
    with open(os.path.join(root, changed), "a") as f:
        f.write("// A comment added by the change under review.\n")
    paths = write_json(os.path.join(work, "changed-paths.json"), {
        "schemaVersion": 1, "reportId": "shelf.change", "sources": [{"sourceId": "git", "paths": [changed]}],
        "preexistingFailures": [], "nonClaims": ["The diff comes from the caller."]})
    path_set = run_json("changed-path-set", "--input", paths)
    check("the change touches one source file", path_set["changedPaths"] == [changed])
    source = request["requirementSources"][0]
    compose = {"schemaVersion": 3, "composerInputId": "shelf.change.impact", "baseRef": "main", "baseCommit": "base",
               "headRef": "change", "headCommit": None, "currentRequirementSources": [source],
               "baseRequirementSources": [source], "currentCompactProofContract": compact_contract(),
               "baseCompactProofContract": compact_contract(),
               "changedPathSources": [{"sourceId": "git", "paths": path_set["changedPaths"]}],
               "proofBindingSourcePaths": ["tessal/requirement-bindings.json"],
               "localEnvironmentPolicy": {"localEnvironmentClasses": ["local"]},
               "proofLikePathPolicy": {"proofLikePathPatterns": ["test/**"], "ignoredProofLikePaths": [],
                                       "nonClaims": ["Tests are proof-like."]},
               "generatedArtifactPolicyState": {"state": "complete", "source": "caller", "uncoveredGeneratedPaths": []},
               "generatedArtifactRules": [], "preexistingFailures": [], "nonClaims": ["The change adds a comment."]}
    impact_input = run("requirement-impact-input-compose", "--input", write_json(os.path.join(work, "impact-compose.json"), compose))
    impact_path = os.path.join(work, "impact-input.json")
    with open(impact_path, "w") as f:
        f.write(impact_input.stdout)
    impact = run_json("impact", "--input", impact_path, want=None)
    say("changed-path-set and impact (what the change touches)",
        "changed: %s\nimpact: %s, %d obligation(s)" % (", ".join(path_set["changedPaths"]), impact["impactState"],
                                                len(impact["obligations"])))
    return path_set, impact


DIGEST = "sha256:" + "a" * 64
SCAN = {"id": "secret-scan", "command": "corvane secret-scan --input -"}
TESTS = {"id": "node-test", "command": "npm test"}


def producer_admission():
    def receipt(rid, kind, subject, evidence, artifacts):
        return {"receiptId": rid, "producerId": "producer.ci", "receiptKind": kind, "environmentClass": "ci.linux",
                "status": "passed", "subjectRef": subject, "evidenceRef": evidence, "provenanceRef": evidence + ".prov",
                "artifactRefs": artifacts, "satisfiesMergeObligation": True, "nonClaim": "The log is caller-supplied."}
    return {"schemaVersion": 1, "policyId": "policy.ci", "receiptKinds": ["node_test", "scan"],
            "environmentClasses": ["ci.linux"],
            "producers": [{"producerId": "producer.ci", "owner": "team.ci", "admissionLevel": "merge_satisfying",
                           "receiptKinds": ["node_test", "scan"], "environmentClasses": ["ci.linux"],
                           "evidenceRefs": ["ci/main.yml"], "nonClaim": "CI runs are declared, not authenticated."}],
            "receipts": [receipt("receipt.tests", "node_test", TESTS["id"], "out/tests.log", ["out/tests.tap"]),
                         receipt("receipt.scan", "scan", SCAN["id"], "out/scan.json", [])],
            "nonClaims": ["The caller reviewed the policy."]}


def projection_for(evidence):
    routes, currentness, trust = [], [], []
    for command, obligation, requirement, kind, receipt, artifacts in (
            (SCAN, "obl.scan", "REQ-LOAN-002", "scan", "receipt.scan", []),
            (TESTS, "obl.tests", "REQ-LOAN-001", "node_test", "receipt.tests", ["out/tests.tap"])):
        route = "route." + obligation.split(".")[1]
        routes.append({"commandId": command["id"], "command": command["command"], "obligationId": obligation,
                       "requirementId": requirement, "proofRouteRef": route, "obligationClass": "blocking",
                       "owner": "team.shelf", "reason": "The change must keep the loan rules.",
                       "evidenceRefs": ["docs/decisions.md"], "nonClaims": ["Route is caller-owned."]})
        currentness.append({
            "obligationId": obligation, "requirementId": requirement, "proofRouteRef": route, "receiptId": receipt,
            "owner": "team.ci", "reason": "fresh run on this change",
            "currentnessChecks": [{"checkId": "c1", "checkClass": "toolchain", "recordedDigest": DIGEST,
                                   "currentDigest": DIGEST, "evidenceRefs": ["digests/toolchain.txt"],
                                   "nonClaims": ["Digests are caller-supplied."]}],
            "scopeChecks": [{"checkId": "s1", "scopeClass": "package_scope", "admissionState": "admitted_current_scope",
                             "recordedScopeDigest": DIGEST, "currentScopeDigest": DIGEST, "reason": "scope reviewed",
                             "evidenceRefs": ["scope/root.txt"], "nonClaims": ["Scope is caller-supplied."]}],
            "evidenceRefs": ["out/%s.json" % obligation], "nonClaims": ["Currentness is caller-declared."]})
        trust.append({"obligationId": obligation, "requirementId": requirement, "proofRouteRef": route,
                      "proofClassId": "proof.ci", "receiptId": receipt, "receiptKind": kind,
                      "environmentClass": "ci.linux", "receiptStatus": "passed",
                      "producerAdmissionClass": "merge_satisfying", "trustClassId": "trust.ci",
                      "provenanceRef": ("out/tests.log" if kind == "node_test" else "out/scan.json") + ".prov",
                      "artifactRefs": artifacts, "evidenceRefs": ["out/trust.json"],
                      "nonClaims": ["Trust is caller-declared."]})
    return {
        "schemaVersion": 1, "decisionId": "tessal.decision.shelf-change", "evidence": evidence,
        "commandRoutes": routes,
        "receiptCurrentnessScopeAdmission": {"schemaVersion": 1, "admissionId": "currentness.shelf-change",
                                             "obligationReceipts": sorted(currentness, key=lambda r: r["obligationId"]),
                                             "nonClaims": ["Currentness is not producer authentication."]},
        "receiptTrustClassAdmission": {
            "schemaVersion": 1, "policyId": "trust.shelf-change",
            "trustClasses": [{"trustClassId": "trust.ci", "rank": 10,
                              "allowedProducerAdmissionLevels": ["merge_satisfying"],
                              "allowedReceiptStatuses": ["passed"], "requiresArtifactRefs": False,
                              "requiresProvenanceRef": True, "nonClaims": ["Declared by the caller."]}],
            "proofClasses": [{"proofClassId": "proof.ci", "minimumTrustClassId": "trust.ci", "riskClass": "high",
                              "allowedReceiptKinds": ["node_test", "scan"], "allowedEnvironmentClasses": ["ci.linux"],
                              "owner": "team.qa", "rationale": "merge gates", "nonClaims": ["Policy is caller-owned."]}],
            "obligationReceipts": sorted(trust, key=lambda r: r["obligationId"]),
            "nonClaims": ["The caller owns the ladder."]},
        "nonClaims": ["The caller routed every planned command."]}


def gate(work, path_set, impact):
    plan_input = {
        "schemaVersion": 1, "changedPaths": path_set["changedPaths"], "preexistingFailures": [],
        "baseCommands": [{"id": TESTS["id"], "command": TESTS["command"], "reason": "always"}],
        "packageCommands": [], "privatePathPrefixes": [],
        "scanObligation": {"command": SCAN["command"], "commandId": SCAN["id"], "commandOwnership": "tessal_secret_scan",
                           "mode": "diff-scoped", "reason": "secret_scan", "required": True},
        "dependencyFreshness": {"command": "npm ci", "paths": []},
        "publicApi": {"command": "npm run build", "touched": False},
        "requirementImpact": {"command": "corvane impact --input impact-input.json",
                              "touched": impact["impactState"] != "ok" or bool(impact["obligations"])},
        "generatedArtifactRules": [], "artifactIntegrityPolicies": [], "touchedRequirementWitnesses": [],
        "archiveOrBinaryPathPatterns": [], "ignoredProofLikePaths": [], "proofLikePathPatterns": ["test/**"],
        "nonClaims": ["The shelf team owns the gate policy."]}
    plan = run_json("selective-gate-plan", "--input", write_json(os.path.join(work, "gate-input.json"), plan_input))
    commands = sorted(c["id"] for c in plan["requiredCommands"])
    check("the gate plans the tests and the scan", commands == sorted([TESTS["id"], SCAN["id"]]))
    evidence_input = {
        "schemaVersion": 1, "evidenceId": "tessal.evidence.shelf-change", "evidenceClass": "merge_satisfying",
        "plan": plan,
        "receipts": [{"id": SCAN["id"], "command": SCAN["command"], "status": "passed", "exitCode": 0,
                      "evidenceRef": "out/scan.json", "artifactRefs": [], "producerReceiptId": "receipt.scan"},
                     {"id": TESTS["id"], "command": TESTS["command"], "status": "passed", "exitCode": 0,
                      "evidenceRef": "out/tests.log", "artifactRefs": ["out/tests.tap"],
                      "producerReceiptId": "receipt.tests"}],
        "preexistingFailures": [], "producerAdmission": producer_admission(),
        "nonClaims": ["The caller ran every planned command."]}
    evidence = run_json("selective-gate-evidence", "--input",
                        write_json(os.path.join(work, "evidence-input.json"), evidence_input))
    check("the evidence passes", evidence["state"] == "passed")
    decision_input = run_json("selective-gate-obligation-decision-input", "--input",
                              write_json(os.path.join(work, "projection.json"), projection_for(evidence_input)))
    decision = run_json("obligation-decision", "--input",
                        write_json(os.path.join(work, "decision-input.json"), decision_input))
    check("every obligation is decided satisfied", decision["state"] == "passed")
    say("selective-gate-plan, selective-gate-evidence and obligation-decision (the gate for the change)",
        "planned: %s\nevidence: %s\ndecision: %s" % (", ".join(commands), evidence["state"], decision["state"]))
    return decision


def journey(work):
    root = os.path.join(work, "shelf-api")
    shutil.copytree(EXAMPLE, root)
    request = adopt(root, work)
    integrate(root)
    status(root)
    coverage(root, work, request)
    path_set, impact = change(root, work, request)
    gate(work, path_set, impact)
    review(root, work)


def review(root, work):
    """`view` in one-shot mode: a stand-in opener records the URL, the reviewer's
    page reads its capability, asks about one requirement and hands off."""
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir)
    record = os.path.join(work, "opened-url")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s' \"$1\" > '%s.tmp' && mv '%s.tmp' '%s'\n" % (record, record, record))
    os.chmod(opener, stat.S_IRWXU)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    proc = subprocess.Popen([BINARY, "view", "--repo-root", root, "--serve", "--open", "--session-mode",
                             "one-shot-question", "--session-timeout-seconds", "60"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        deadline = time.monotonic() + 20
        while not os.path.exists(record) and time.monotonic() < deadline:
            time.sleep(0.05)
        check("view opened the browser", os.path.exists(record))
        with open(record) as f:
            url = f.read()
        authority = url[len("http://"):-1]
        host, port = authority.rsplit(":", 1)

        def request(method, path, body=None, capability=None):
            conn = http.client.HTTPConnection(host, int(port), timeout=10)
            headers = {"Host": authority}
            if method == "POST":
                headers.update({"Origin": "http://" + authority, "Content-Type": "application/json"})
            if capability:
                headers["X-Tessal-Browser-Capability"] = capability
            data = None if body is None else json.dumps(body, separators=(",", ":")).encode()
            conn.request(method, path, body=data, headers=headers)
            reply = conn.getresponse()
            text = reply.read().decode()
            conn.close()
            return reply.status, text

        status, page = request("GET", "/")
        meta = 'name="tessal-browser-capability" content="'
        capability = page[page.index(meta) + len(meta):][:43]
        manifest = json.loads(request("GET", "/api/v1/manifest", capability=capability)[1])
        rows = json.loads(request("POST", "/api/v1/requirements", {"query": {}, "requestId": "r1",
                                                                  "snapshotId": manifest["snapshotId"]},
                                  capability)[1])["projection"]["requirements"]
        check("the reviewer sees both requirements", len(rows) == len(WITNESSES))
        question = {"annotations": [{"anchorId": rows[0]["anchor"]["anchorId"], "endCodePoint": 1,
                                     "exactQuote": rows[0]["invariant"][0],
                                     "question": "Is the loan period counted in whole days?", "startCodePoint": 0}]}
        status, answer = request("POST", "/api/v1/handoff", question, capability)
        check("the handoff is answered", status == 200)
        out, err = proc.communicate(timeout=15)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    lines = out.decode().splitlines()
    check("view printed one submitted packet and exited 0",
          proc.returncode == 0 and len(lines) == 1 and json.loads(lines[0])["state"] == "submitted")
    check("the packet holds no capability", capability not in lines[0])
    packet = json.loads(lines[0])
    say("view (a one-shot review, ended by the reviewer's question)",
        "packet: %s, %d question(s): %s" % (packet["state"], len(packet["annotations"]),
                                           packet["annotations"][0]["question"]))


def main():
    if SHOW:
        # A person reading the journey keeps the copy to look at its files and the page.
        work = tempfile.mkdtemp(prefix="corvane-journey-")
        journey(work)
        print("The example's copy, its written files and the coverage page stay in " + work)
    else:
        with tempfile.TemporaryDirectory(prefix="corvane-journey-") as work:
            journey(work)
    print("journey passed")


if __name__ == "__main__":
    try:
        main()
    except JourneyError as e:
        print("journey failed: %s" % e, file=sys.stderr)
        sys.exit(1)
