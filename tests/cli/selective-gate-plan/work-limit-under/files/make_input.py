"""Writes input.json for COMMAND (selective-gate-plan, impact or
repo-profile-admission) with one glob that chains K "**/" glued to literals
("a**/a**/...b") against one path of 2K "a/" components and "cb": the
simulation that matches such a glob keeps up to K states alive at a byte, so
the work of the match grows as K squared. The rest of the document is the
smallest one each command admits.

Usage: python3 make_input.py COMMAND K
"""
import json
import sys

command, k = sys.argv[1], int(sys.argv[2])
glob = "a**/" * k + "b"
path = "a/" * (2 * k) + "cb"
if command == "selective-gate-plan":
    doc = {
        "schemaVersion": 1, "changedPaths": [path], "preexistingFailures": [],
        "baseCommands": [{"id": "lint", "command": "make lint", "reason": "always"}],
        "packageCommands": [], "privatePathPrefixes": [],
        "pathTriggeredCommands": [
            {"command": {"id": "chain", "command": "make chain", "reason": "path"}, "pathPatterns": [glob]}],
        "scanObligation": {"command": "corvane secret-scan --input -", "commandId": "secret-scan",
                           "commandOwnership": "tessal_secret_scan", "mode": "diff-scoped",
                           "reason": "secret_scan", "required": True},
        "dependencyFreshness": {"command": "make deps", "paths": []},
        "publicApi": {"command": "make api", "touched": False},
        "requirementImpact": {"command": "corvane impact --input impact.json", "touched": False},
        "generatedArtifactRules": [], "artifactIntegrityPolicies": [], "touchedRequirementWitnesses": [],
        "archiveOrBinaryPathPatterns": [], "ignoredProofLikePaths": [], "proofLikePathPatterns": [],
        "nonClaims": ["Caller owns policy."],
    }
elif command == "impact":
    doc = json.load(open("doc.json"))
    doc["changedPaths"] = sorted(set(doc["changedPaths"]) | {path, "gen/chain.go"})
    doc["generatedArtifactRules"] = [{"generatedPath": "gen/chain.go", "sourcePathPatterns": [glob]}]
elif command == "repo-profile-admission":
    doc = json.load(open("input.json"))
    doc["profile"]["requirements"]["specGlobs"] = sorted(["docs/specs", glob])
    doc["facts"]["trackedFiles"] = sorted(doc["facts"]["trackedFiles"] + [path])
else:
    sys.exit("usage: make_input.py selective-gate-plan|impact|repo-profile-admission K")
with open("input.json", "w") as f:
    json.dump(doc, f)
