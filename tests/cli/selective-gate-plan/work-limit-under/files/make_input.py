"""Writes input.json for COMMAND (selective-gate-plan, impact or
repo-profile-admission) with one glob "x/**/" + "a*/*/" * K + "b/**" against
one path "x/" + "a/b/" * 2K + "c/b". Every start at an "a" stays alive up to
2K components, and at each "b" the glob "a*" fails at K places scattered
among them, so the window of live starts is masked a machine word per 64
places at every other component, and the work of the match grows as K
squared. The rest of the document is that of a passing case of the command
(input.json, or doc.json for impact).

Usage: python3 make_input.py COMMAND K
"""
import json
import sys

command, k = sys.argv[1], int(sys.argv[2])
glob = "x/**/" + "a*/*/" * k + "b/**"
path = "x/" + "a/b/" * (2 * k) + "c/b"
if command == "selective-gate-plan":
    doc = json.load(open("input.json"))
    doc["changedPaths"] = [path]
    doc["pathTriggeredCommands"] = [
        {"command": {"id": "stars", "command": "make stars", "reason": "path"}, "pathPatterns": [glob]}]
elif command == "impact":
    doc = json.load(open("doc.json"))
    doc["changedPaths"] = sorted(set(doc["changedPaths"]) | {path, "gen/stars.go"})
    doc["generatedArtifactRules"] = [{"generatedPath": "gen/stars.go", "sourcePathPatterns": [glob]}]
elif command == "repo-profile-admission":
    doc = json.load(open("input.json"))
    doc["profile"]["requirements"]["specGlobs"] = sorted(["docs/specs", glob])
    doc["facts"]["trackedFiles"] = sorted(doc["facts"]["trackedFiles"] + [path])
else:
    sys.exit("usage: make_input.py selective-gate-plan|impact|repo-profile-admission K")
with open("input.json", "w") as f:
    json.dump(doc, f)
