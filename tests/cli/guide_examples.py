#!/usr/bin/env python3
"""Feeds every example packet of every input guide to its own command.

The guides are read from the help of every command that `corvane --help` lists;
each fenced JSON block is one packet, named by the heading line above it. A
complete example must be admitted (exit 0, one JSON document). A template whose
guide says its null operands must be filled first must be refused with one
diagnostic line and nothing on standard output. A connected packet is run the
way its guide says, with the files it names. A block that no row below names
fails the test, so a new guide example needs its expectation here.

Usage: guide_examples.py <corvane>
"""
import json
import os
import re
import sys
import tempfile

import flowlib

BINARY = sys.argv[1]
FAILURES = []

ADMITTED = "admitted"
REFUSED = "refused"  # the guide says the unchanged template fails admission
CONNECTED = "connected"  # run by its own steps below

# (command id, heading above the block) to what the guide says of the packet.
EXPECTED = {
    ("capability-map-admission", "Audit example:"): ADMITTED,
    ("capability-map-admission", "Baseline example:"): ADMITTED,
    ("adopt-materialize-plan", "Connected request template (sourcePlan is the only runtime placeholder):"): CONNECTED,
    ("change-workflow-plan", "Review checkpoint template (null digests must be supplied):"): REFUSED,
    ("proof-receipt-admission", "Template (fill every null; unchanged it fails admission):"): REFUSED,
    ("receipt-currentness-scope", "Template (its required null operands reject admission until you fill them):"):
        REFUSED,
    ("requirement-authoring-plan", "Authoring template (two object operands must be supplied):"): REFUSED,
    ("requirement-context-compose", "Connected context packet (store in a caller-selected scratch file):"): CONNECTED,
    ("spec-proof-bundle-admission", "3. Fill the template (every null is yours to replace):"): REFUSED,
}


run = flowlib.command(BINARY)
check = flowlib.checker(FAILURES)


def routes():
    """Returns the route tokens of every command in the usage listing."""
    code, out, err = run("--help")
    assert code == 0, err
    listing = out.split("Commands:\n", 1)[1]
    found = []
    for line in listing.splitlines():
        if not line.startswith("  corvane "):
            break
        tokens = []
        for token in line.split()[1:]:
            if token[0] in "-[(<":
                break
            tokens.append(token)
        found.append(tokens)
    return found


def examples(help_text):
    """Yields (heading, packet text) for each fenced JSON block of a help text."""
    for match in re.finditer(r"^ *```json\n(.*?)^ *```$", help_text, re.S | re.M):
        before = [line.strip() for line in help_text[:match.start()].splitlines() if line.strip()]
        heading = next((line for line in reversed(before) if line.endswith(":")), "")
        yield heading, match.group(1)


def admitted(name, result):
    code, out, err = result
    check(name, code == 0 and err == "", f"exit {code}: {err.strip()}")
    if code == 0:
        try:
            json.loads(out)
        except ValueError as e:
            check(name, False, f"output is not one JSON document: {e}")


def refused(name, result, packet):
    code, out, err = result
    check(name + " holds the nulls it asks to fill", re.search(r":\s*null\b", packet) is not None)
    check(name, code == 1 and out == "" and err.count("\n") == 1 and err.endswith("\n"),
          f"exit {code}, stdout {len(out)} bytes, stderr {err!r}")


def write_json(root, path, value):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        json.dump(value, f, indent=2)
    return full


def materialization_request(name, work):
    root = os.path.join(work, "repo")
    os.mkdir(root)
    path, request = flowlib.materialization_request(run, root)
    admitted(name, run("adopt", "materialize", "plan", "--input", path, "--repo-root", root))
    scenario_with_two_witnesses(name, work, request)


def scenario_with_two_witnesses(name, work, request):
    # The example's records with the first requirement's scenario bound a second
    # time, to another witness with a test of its own, compose into a coverage
    # view input whose row holds both witnesses in every format.
    binding = json.loads(json.dumps(request["requirementProofBinding"]["record"]))
    inventory = json.loads(json.dumps(request["testEvidenceInventory"]["record"]))
    second = json.loads(json.dumps(binding["bindings"][0]))
    second.update(witnessId=second["witnessId"] + "_undo", witnessPath="tests/cart_undo_test.py")
    second["witnessSelectors"] = [{"command": "python3 -m pytest tests/cart_undo_test.py -k test_undo",
                                   "selector": "test_undo"}]
    binding["bindings"].insert(1, second)
    entry = json.loads(json.dumps(inventory["entries"][0]))
    entry.update(testId=entry["testId"] + "_undo", selector="tests/cart_undo_test.py::test_undo",
                 sourcePath="tests/cart_undo_test.py", witnessRefs=[second["witnessId"]])
    for record in (entry["falsifier"], entry["oracle"]):
        for key in ("falsifierId", "negativeCaseId", "oracleId"):
            if key in record:
                record[key] += "_undo"
    inventory["entries"].append(entry)
    owner = binding["requirements"][0]["ownerId"]
    source = request["requirementSources"][0]
    compose = {
        "schemaVersion": 3, "composerInputId": "example.compose", "viewInputId": "example.view",
        "selectedOwnerIds": [owner], "requirementSource": source, "requirementProofBinding": binding,
        "testEvidenceInventory": inventory,
        "coverageUniverse": {
            "schemaVersion": 1, "authority": "caller_owned_inventory", "universeId": "example.universe",
            "completenessDeclaration": "selected_owner_surfaces", "ownerIds": [owner], "codeSurfaces": [],
            "specSurfaces": [{"surfaceId": "spec.checkout", "ownerId": owner, "path": source["specPackagePath"]}],
            "testSurfaces": [], "commandRefs": [], "nonClaims": ["Only the example owner is in scope."]},
        "ownerInvariantRegistry": {"schemaVersion": 1, "registryId": "example.registry",
                                   "nonClaims": ["Registry is caller-owned."], "invariants": []},
    }
    name += " with a scenario proven by two witnesses"
    code, view_input, err = run("requirement-coverage-input-compose", "--input", "-",
                                stdin=json.dumps(compose).encode())
    check(name + " composes", code == 0, f"exit {code}: {err.strip()}")
    if code != 0:
        return
    # The example's second requirement has no test of its own, so the view is a
    # failed report (exit 1), not a refusal.
    witnesses = [binding["bindings"][0]["witnessId"], second["witnessId"]]
    code, out, err = run("requirement-coverage-view", "--input", "-", "--format", "json", stdin=view_input.encode())
    check(name + " views", code == 1 and out and not err, f"exit {code}: {err.strip()}")
    if out:
        row = json.loads(out)["requirementCoverage"][0]
        check(name + " row", [s["witnessId"] for s in row["scenarios"]] == witnesses, json.dumps(row["scenarios"]))
    for form in ("html", "markdown"):
        code, out, err = run("requirement-coverage-view", "--input", "-", "--format", form, stdin=view_input.encode())
        check(f"{name} {form}", code == 1 and all(w in out for w in witnesses), f"exit {code}: {err.strip()}")


def context_packet(name, work, packet):
    # The guide's connected flow: the materialization example's source and
    # binding at the packet's paths, the packet's tree beside them, the tree
    # admitted from the packet and the catalog composed over the files.
    code, guide, _ = run("adopt", "materialize", "plan", "--help")
    request = json.loads(next(text for _, text in examples(guide)))
    packet = json.loads(packet)
    root = os.path.join(work, "repo")
    source = request["requirementSources"][0]
    packet["tree"]["nodes"][0]["sourceRefs"][0]["sourceId"] = source["sourceId"]
    write_json(root, packet["catalog"]["requirementSources"][0]["path"], source)
    write_json(root, packet["catalog"]["proofBinding"]["path"], request["requirementProofBinding"]["record"])
    write_json(root, packet["catalog"]["specTree"]["path"], packet["tree"])
    packet_path = write_json(work, "packet.json", packet)
    code, out, err = run("requirement-spec-tree", "--input", packet_path, "--input-pointer", "/tree")
    check(name + " tree", code == 0 and json.loads(out).get("state") == "passed", f"exit {code}: {err.strip()}")
    admitted(name, run("requirement-context-compose", "--input", packet_path, "--input-pointer", "/catalog",
                       "--repo-root", root))


def main():
    seen = set()
    for route in routes():
        code, text, err = run(*route, "--help")
        check(" ".join(route) + " --help", code == 0, err)
        if "Command ID:\n" not in text:
            continue  # the help of `help` is the usage listing itself
        command_id = text.split("Command ID:\n", 1)[1].split("\n", 1)[0].strip()
        for heading, packet in examples(text):
            key = (command_id, heading)
            name = f"{command_id} {heading!r}"
            seen.add(key)
            expected = EXPECTED.get(key)
            if expected is None:
                check(name, False, "an example packet without an expectation in this test")
            elif expected == ADMITTED:
                admitted(name, run(*route, "--input", "-", stdin=packet.encode()))
            elif expected == REFUSED:
                refused(name, run(*route, "--input", "-", stdin=packet.encode()), packet)
            else:
                with tempfile.TemporaryDirectory(prefix="corvane-guide-") as work:
                    if command_id == "adopt-materialize-plan":
                        materialization_request(name, work)
                    else:
                        context_packet(name, work, packet)
    for key in sorted(set(EXPECTED) - seen):
        check(f"{key[0]} {key[1]!r}", False, "the guide no longer shows this example")
    for failure in FAILURES:
        print(failure, file=sys.stderr)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
