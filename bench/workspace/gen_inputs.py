#!/usr/bin/env python3
"""Writes the workspace planning benchmark inputs at a scale factor.

  gen_inputs.py OUT_DIR SCALE

changed-plan.json     2,000 x SCALE packages, 50,000 x SCALE changed paths (most
                      inside package folders, some outside), 100 escalation rules
                      of which a few fire; reverse dependents on.
shard-partition.json  2,000 x SCALE packages, all of them roots, over 64 shards;
                      each package depends on up to three earlier ones.
registry.json         400 x SCALE packages with two scripts and two internal
                      dependencies each, and a lockfile text of 10 MB x SCALE
                      that holds their workspace and package entries among
                      outside packages.
"""
import json
import os
import random
import sys

out, scale = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261215 + scale)
packages = 2000 * scale


def deps(i):
    return sorted({"pkg-%05d" % rng.randrange(i) for _ in range(min(i, 3))})


plan_packages = [{"dirName": "pkg-%05d" % i, "name": "@ws/pkg-%05d" % i,
                  "workspaceDependencies": sorted("@ws/" + d for d in deps(i))} for i in range(packages)]
paths = []
for n in range(50000 * scale):
    if n % 10 == 0:
        paths.append("tools/scripts/s%06d/run.sh" % n)
    else:
        paths.append("packages/pkg-%05d/src/m%06d/index.ts" % (rng.randrange(packages), n))
rng.shuffle(paths)
rules = []
for r in range(100):
    if r < 3:
        rules.append({"pattern": "tools/scripts/s%06d/**" % (r * 10), "reason": "tools.changed.r%03d" % r})
    elif r % 2:
        rules.append({"pattern": "packages/*/config/r%03d/*.json" % r, "reason": "config.changed.r%03d" % r})
    else:
        rules.append({"pattern": "ci/r%03d/**/*.yml" % r, "reason": "ci.changed.r%03d" % r})
with open(os.path.join(out, "changed-plan.json"), "w") as f:
    json.dump({"schemaVersion": 1, "changedPaths": paths, "escalationRules": rules, "packages": plan_packages}, f)

nodes = [{"name": "pkg-%05d" % i, "workspaceDependencies": deps(i)} for i in range(packages)]
roots = list(nodes)
rng.shuffle(roots)
with open(os.path.join(out, "shard-partition.json"), "w") as f:
    json.dump({"schemaVersion": 1, "packages": nodes, "roots": roots, "shardTotal": 64}, f)

registry_packages = 400 * scale
names = ["@ws/pkg-%04d" % i for i in range(registry_packages)]
facts = []
for i, name in enumerate(names):
    dep = names[rng.randrange(registry_packages)]
    facts.append({"name": name, "dirName": "pkg-%04d" % i,
                  "scripts": [{"name": "test", "command": "tool test --self %s --dep '%s'" % (name, dep)},
                              {"name": "build", "command": "tool build --self \"%s\"" % name}],
                  "dependencyRefs": [{"field": "dependencies", "name": dep, "version": "workspace:*"},
                                     {"field": "devDependencies", "name": "left-pad", "version": "^1.3.0"}]})
lines = ['{', '  "lockfileVersion": 1,', '  "workspaces": {', '    "": {', '      "name": "demo",', '    },']
lines += ['    "packages/pkg-%04d": {"name": "%s"},' % (i, n) for i, n in enumerate(names)]
lines += ['  },', '  "packages": {']
text = "\n".join(lines)
# The package entries stand among the outside packages, so that a search for
# one reads far into the text.
filler = ['    "%s": ["%s@workspace:packages/pkg-%04d"],' % (n, n, i) for i, n in enumerate(names)]
size = len(text)
k = 0
while size < 10 * 1000 * 1000 * scale:
    line = '    "outside-%07d": ["outside-%07d@1.%d.0", "", {"dependencies": {"left-pad": "^1.3.0"}}, "sha512-%s=="],' % (
        k, k, k % 50, "AbCd0123" * 11)
    filler.append(line)
    size += len(line) + 1
    k += 1
rng.shuffle(filler)
text += "\n" + "\n".join(filler) + "\n  }\n}\n"
registry = {"schemaVersion": 1, "knownPackageNames": names,
            "root": {"name": "demo", "scripts": [{"name": "test", "command": "tool test --filter @ws/pkg-0000"}]},
            "packages": facts,
            "scriptPolicy": {"requiredPackageScriptNames": ["build", "test"], "selfTargetOptionNames": ["--self"],
                             "targetNamePrefixes": ["@ws/"], "targetOptionNames": ["--dep", "--filter"]},
            "dependencyPolicy": {"internalNamePrefixes": ["@ws/"], "workspaceVersion": "workspace:*"},
            "lockfilePolicy": {"lockfileText": text,
                               "expectedSnippets": [{"snippet": '"lockfileVersion": 1', "failureMessage": "old lockfile"}]}}
with open(os.path.join(out, "registry.json"), "w") as f:
    json.dump(registry, f)
