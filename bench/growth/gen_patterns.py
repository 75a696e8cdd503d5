"""Generated shapes: many path patterns against many paths, where the patterns
have no literal key of their own (no directory prefix, final name, extension or
whole component): "**/*<run>*", "*/*/*<run>*", "<dir>*/**/*<run>*" and globs of
only "*" and "/". A set of such patterns is keyed by a run of bytes each holds,
or answered from a path's slash count; tried one by one, the cost is patterns
times paths.

Run alone as `python3 bench/growth/gen_patterns.py SHAPE OUT N` from the
project's root to write one input (SHAPE: sgp-substrings, sgp-slash-counts,
sgp-integrity, impact-substrings, repo-profile-substrings).
"""
import hashlib
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
if here not in sys.path:
    sys.path.insert(0, here)

import shapes as shapelib  # noqa: E402


def _case(root, command, case, name):
    with open(os.path.join(root, "tests", "cli", command, case, "files", name)) as f:
        return json.load(f)


def _digest(text):
    return hashlib.sha1(text.encode()).hexdigest()


def _changed_paths(n):
    """n content-addressed paths two directories deep ("objects/ab/cdef..."):
    each holds nearly every hex digit, so a byte filter over a pattern's
    literal refuses none of them."""
    return sorted("objects/%s/%s" % (h[:2], h[2:]) for h in (_digest(str(i)) for i in range(n)))


def _run(i):
    # Every fourth rule looks for a run of the path of its own number.
    return _digest(str(i))[12:20] if i % 4 == 0 else _digest("miss%d" % i)[:8]


def _substring_pattern(i):
    # No key but the run: a pattern with "**" around it, a slash-count key
    # shared by all, a component-start key shared by all.
    return ["**/*%s*", "*/*/*%s*", "objects*/**/*%s*"][i % 3] % _run(i)


def _slash_count_pattern(i):
    # Globs of only "*" and "/", few texts each repeated; all but the last two
    # need more slashes than the paths hold.
    texts = ["*/*/*/**", "**/*/*/*/*", "*/**/*/*/*/*", "*/*/*/*", "**/*/*/*/*/*/*", "*/*/*/*/**/*", "*/*/*", "**"]
    return texts[i % len(texts)]


def write_sgp(root, out, n, pattern_of):
    d = _case(root, "selective-gate-plan", "passed", "input.json")
    d["changedPaths"] = _changed_paths(n)
    d["pathTriggeredCommands"] = [
        {"command": {"id": "rule%06d" % i, "command": "make check-%d" % i, "reason": "path"},
         "pathPatterns": [pattern_of(i)]} for i in range(n)]
    with open(out, "w") as f:
        json.dump(d, f)


def write_sgp_integrity(root, out, n):
    """Every changed path an archive; each takes the first of n integrity
    policies whose pattern matches, the last one "**" for all the rest."""
    d = _case(root, "selective-gate-plan", "passed", "input.json")
    d["changedPaths"] = _changed_paths(n)
    d["archiveOrBinaryPathPatterns"] = ["objects/**"]
    d["artifactIntegrityPolicies"] = [
        {"command": "make verify-%d" % i, "pathPattern": _substring_pattern(i), "policy": "sha256-pinned"}
        for i in range(n)] + [{"command": "make verify-all", "pathPattern": "**", "policy": "sha256-pinned"}]
    with open(out, "w") as f:
        json.dump(d, f)


def write_impact(root, out, n):
    d = _case(root, "impact", "ok", "doc.json")
    generated = ["gen/g%06d.go" % i for i in range(n)]
    d["changedPaths"] = sorted(set(d["changedPaths"]) | set(generated) | set(_changed_paths(n)))
    d["generatedArtifactRules"] = [{"generatedPath": g, "sourcePathPatterns": [_substring_pattern(i)]}
                                   for i, g in enumerate(generated)]
    with open(out, "w") as f:
        json.dump(d, f)


def write_repo_profile(root, out, n):
    d = _case(root, "repo-profile-admission", "passed", "input.json")
    d["profile"]["requirements"]["specGlobs"] = sorted(
        set(_substring_pattern(i) for i in range(n)) | {"docs/specs"})
    d["facts"]["trackedFiles"] = sorted(set(d["facts"]["trackedFiles"]) | set(_changed_paths(n)))
    with open(out, "w") as f:
        json.dump(d, f)


WRITERS = {
    "sgp-substrings": ("selective-gate-plan", lambda root, out, n: write_sgp(root, out, n, _substring_pattern)),
    "sgp-slash-counts": ("selective-gate-plan", lambda root, out, n: write_sgp(root, out, n, _slash_count_pattern)),
    "sgp-integrity": ("selective-gate-plan", write_sgp_integrity),
    "impact-substrings": ("impact", write_impact),
    "repo-profile-substrings": ("repo-profile-admission", write_repo_profile),
}

# (shape name, writer, largest size)
ROWS = [
    ("selective-gate-plan/substring-rules-x-paths", "sgp-substrings", 8000),
    ("selective-gate-plan/slash-count-rules-x-paths", "sgp-slash-counts", 8000),
    ("selective-gate-plan/integrity-policies-x-archives", "sgp-integrity", 8000),
    ("impact/substring-sources-x-paths", "impact-substrings", 8000),
    ("repo-profile-admission/substring-globs-x-tracked-files", "repo-profile-substrings", 8000),
]


def shapes(root):
    out = []
    for name, writer, largest in ROWS:
        command, write = WRITERS[writer]

        def make(folder, size, command=command, write=write):
            path = os.path.join(folder, "input.json")
            write(root, path, size)
            return shapelib.file_input([command, "--input", path], path, folder)

        out.append(shapelib.Shape(name, command, shapelib.doubling(largest), 4, make))
    return out


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in WRITERS:
        sys.exit("usage: gen_patterns.py %s OUT N" % "|".join(WRITERS))
    WRITERS[sys.argv[1]][1](os.getcwd(), sys.argv[2], int(sys.argv[3]))
