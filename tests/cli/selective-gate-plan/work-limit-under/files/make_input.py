"""Writes input.json for COMMAND (selective-gate-plan, impact or
repo-profile-admission) with one glob that chains K "**/" glued to literals
("a**/a**/...b") against one path of 2K "a/" components and "cb": the
simulation that matches such a glob keeps up to K states alive at a byte, so
the work of the match grows as K squared. The rest of the document is that
of a passing case of the command (input.json, or doc.json for impact).

Usage: python3 make_input.py COMMAND K
"""
import json
import sys

command, k = sys.argv[1], int(sys.argv[2])
glob = "a**/" * k + "b"
path = "a/" * (2 * k) + "cb"
if command == "selective-gate-plan":
    doc = json.load(open("input.json"))
    doc["changedPaths"] = [path]
    doc["pathTriggeredCommands"] = [
        {"command": {"id": "chain", "command": "make chain", "reason": "path"}, "pathPatterns": [glob]}]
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
