"""Writes input.json for COMMAND (selective-gate-plan, impact or
repo-profile-admission) with one glob "x/**/" + K components + "b/**" against
one path "x/" + "aaaaaaaa/" * 2K + "c/b". The K components cycle through the
92 globs of one or two stars between runs of "a" that take "aaaaaaaa"
("*", "*a", ..., "aaaaa*a*"): each glob holds too few of the K places for a
mask of its own, so every place alive is looked at for its glob's test at
each component of the path, up to K places there, and the work of the match
grows as K squared. The rest of the document is that of a passing case of the
command (input.json, or doc.json for impact).

Usage: python3 make_input.py COMMAND K
"""
import json
import sys

command, k = sys.argv[1], int(sys.argv[2])
classes = ["a" * i + "*" + "a" * j for i in range(8) for j in range(8 - i)]
classes += ["a" * i + "*" + "a" * j + "*" + "a" * l for i in range(7) for j in range(1, 7) for l in range(7)
            if i + j + l <= 6]
glob = "x/**/" + "".join(classes[i % len(classes)] + "/" for i in range(k)) + "b/**"
path = "x/" + "aaaaaaaa/" * (2 * k) + "c/b"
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
