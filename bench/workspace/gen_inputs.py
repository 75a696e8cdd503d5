#!/usr/bin/env python3
"""Writes the workspace planning benchmark inputs at a scale factor.

  gen_inputs.py OUT_DIR SCALE

changed-plan.json     2,000 x SCALE packages, 50,000 x SCALE changed paths (most
                      inside package folders, some outside), 100 escalation rules
                      of which a few fire; reverse dependents on.
shard-partition.json  2,000 x SCALE packages, all of them roots, over 64 shards;
                      each package depends on up to three earlier ones.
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
