"""Generated shapes: dense pattern sets of the kind real repositories keep,
against the paths of a generated monorepo, up to the 32 MiB input cap. Unlike
the adversarial shapes, these are not built to reach the work limit: they
show what ordinary sets take of it (bench/growth/run --calibrate prints the
share of the limit they count).

The repository is one list of paths, package by package: TypeScript packages
and apps, Python services, Go libraries, and the documentation, tooling and CI
files beside them, with the file names, test folders, snapshots and fixtures
such trees hold (about 84 paths a package, 59 bytes a path). A size N takes
its first N paths, so the packages grow with N.

The sets:
  codeowners      4,200 patterns of an owners file over the whole repository
                  (directories, "dir/**", extension globs below a package,
                  test and snapshot folders anywhere, a few dozen global rules)
  package-rules   16 patterns for every package the paths reach (its folder,
                  its sources by extension, tests, fixtures, manifests, docs)

Run alone as `python3 bench/growth/gen_realistic.py SET:WRITER OUT N` from the
project's root to write one input (the writers are those of
gen_adversarial.py; --list names the pairs).
"""
import functools
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
if here not in sys.path:
    sys.path.insert(0, here)

import gen_adversarial  # noqa: E402

# 440,000 paths of the repository fill the input of the largest command below
# the 32 MiB cap.
LARGEST = 440_000

_ADJECTIVES = ["core", "shared", "ui", "data", "auth", "billing", "search", "media", "admin", "edge",
               "mobile", "web", "cloud", "event", "query", "render", "sync", "stream", "config", "test"]
_NOUNS = ["api", "client", "server", "store", "router", "forms", "charts", "icons", "theme", "cache",
          "queue", "logger", "metrics", "parser", "schema", "worker", "gateway", "table", "editor", "kit"]
_MODULES = ["index", "utils", "types", "constants", "helpers", "hooks", "context", "errors", "format",
            "validate", "client", "request", "session", "model", "service", "handler", "mapper", "state"]
_COMPONENTS = ["Button", "Modal", "Table", "Header", "Sidebar", "Dropdown", "Tooltip", "Card", "Avatar",
               "DatePicker", "Form", "Input", "Select", "Tabs", "Toast", "Menu", "Badge", "Spinner"]


def _package_names():
    """Package names as monorepos spell them: "<area>-<thing>", then numbered."""
    base = ["%s-%s" % (a, n) for a in _ADJECTIVES for n in _NOUNS]
    return base + ["%s-%d" % (name, k) for k in range(2, 100) for name in base]


def _typescript(rng, root, out):
    out += [root + "/package.json", root + "/README.md", root + "/tsconfig.json", root + "/CHANGELOG.md"]
    for module in rng.sample(_MODULES, rng.randint(8, 16)):
        out.append("%s/src/%s.ts" % (root, module))
        if rng.random() < 0.6:
            out.append("%s/src/__tests__/%s.test.ts" % (root, module))
    for name in rng.sample(_COMPONENTS, rng.randint(8, 16)):
        folder = "%s/src/components/%s" % (root, name)
        out += ["%s/index.ts" % folder, "%s/%s.tsx" % (folder, name), "%s/%s.module.css" % (folder, name),
                "%s/%s.test.tsx" % (folder, name), "%s/__snapshots__/%s.test.tsx.snap" % (folder, name)]
        if rng.random() < 0.3:
            out.append("%s/%s.stories.tsx" % (folder, name))
    for k in range(rng.randint(0, 12)):
        out.append("%s/test/fixtures/case-%02d.json" % (root, k))


def _python(rng, root, out):
    pkg = root.rsplit("/", 1)[1].replace("-", "_")
    out += [root + "/pyproject.toml", root + "/README.md", root + "/Dockerfile"]
    for module in rng.sample(_MODULES, rng.randint(12, 18)):
        out.append("%s/%s/%s.py" % (root, pkg, module))
        out.append("%s/tests/test_%s.py" % (root, module))
    for k in range(rng.randint(4, 40)):
        out.append("%s/migrations/%04d_auto.py" % (root, k + 1))


def _go(rng, root, out):
    out += [root + "/go.mod", root + "/README.md"]
    for module in rng.sample(_MODULES, rng.randint(10, 18)):
        for name in (module, module + "_test", module + "_gen", "doc"):
            out.append("%s/internal/%s/%s.go" % (root, module, name))
    if rng.random() < 0.5:
        out.append("%s/api/%s.proto" % (root, root.rsplit("/", 1)[1]))


# (top folder, writer of one package) in the proportions of the repository.
_KINDS = [("packages", _typescript)] * 5 + [("apps", _typescript), ("services", _python), ("libs", _go)]


@functools.lru_cache(maxsize=1)
def _repository():
    """(paths in order, package roots in order): the whole repository, made once."""
    rng = random.Random(61)
    paths = [".github/workflows/%s.yml" % w for w in ("ci", "release", "lint", "deploy", "nightly")]
    paths += ["README.md", "package.json", "pnpm-lock.yaml", "tsconfig.base.json", "Makefile"]
    paths += ["docs/%s/%s.md" % (a, n) for a in _ADJECTIVES for n in _NOUNS[:6]]
    paths += ["scripts/%s.sh" % m for m in _MODULES] + ["tools/lint/%s.js" % m for m in _MODULES]
    roots = []
    for index, name in enumerate(_package_names()):
        if len(paths) >= LARGEST:
            break
        top, write = _KINDS[index % len(_KINDS)]
        root = "%s/%s/%s" % (top, name.split("-")[0], name)
        roots.append(root)
        write(rng, root, paths)
    return paths, roots


def _paths(n):
    """The first n paths of the repository and the package roots they reach."""
    paths, roots = _repository()
    taken = paths[:n]
    reached = {"/".join(p.split("/", 3)[:3]) for p in taken}
    return taken, [r for r in roots if r in reached]


_GLOBAL_OWNERS = [
    "**/*.md", "**/package.json", "**/*.snap", ".github/**", "docs/**/*.md", "**/__tests__/**", "**/*.test.ts",
    "*.md", "**/Dockerfile", "**/*.proto", "scripts/*", "**/fixtures/**", "**/*.stories.tsx", "tools/**/*.js",
    "**/go.mod", "**/pyproject.toml", "**/migrations/**", "**/*_test.go", "**/tests/test_*.py", "Makefile",
    "pnpm-lock.yaml", "tsconfig*.json", "**/tsconfig.json", "**/*.module.css", "**/CHANGELOG.md",
    "packages/*/src/index.ts", "apps/*/src/components/**", "services/*/migrations/*", "libs/*/api/*.proto",
    "docs/core-*/**", "docs/*/api.md", "**/components/Button/**", "**/src/hooks.ts", "**/internal/errors/*",
]


def codeowners(n, count=4200):
    """An owners file of `count` lines over the whole repository (whatever
    part of it the n paths reach), one or two lines for most packages."""
    paths, _ = _paths(n)
    roots = _repository()[1]
    rng = random.Random(62)
    forms = ["%s", "%s/**", "%s/src/**", "%s/**/*.ts", "%s/src/components/*", "%s/**/*.test.tsx", "%s/*.json",
             "%s/internal/**/*.go", "%s/tests/**", "%s/README.md", "**/%s/**"]
    patterns = list(_GLOBAL_OWNERS)
    seen = set(patterns)
    while len(patterns) < count:
        root = rng.choice(roots)
        form = rng.choice(forms)
        text = form % (root.rsplit("/", 1)[1] if form.startswith("**/") else root)
        if text not in seen:
            seen.add(text)
            patterns.append(text)
    return patterns, paths


def package_rules(n):
    """16 patterns for each package the n paths reach."""
    paths, roots = _paths(n)
    forms = ["%s", "%s/**", "%s/src/**", "%s/src/**/*.ts", "%s/src/**/*.tsx", "%s/**/*.test.ts",
             "%s/**/__tests__/**", "%s/package.json", "%s/README.md", "%s/docs/**/*.md", "%s/**/*.snap",
             "%s/src/*/index.ts", "%s/**/fixtures/**", "%s/*.config.js", "%s/tsconfig*.json", "%s/**/*.py"]
    return [form % root for root in roots for form in forms], paths


STRUCTURES = {
    "codeowners": codeowners,
    "package-rules": package_rules,
}

# (set, writer of gen_adversarial.py, largest size): each largest input just
# below the cap, where a rule set that grows with the packages leaves room for
# fewer paths (an escalation rule takes about 30 bytes beside its pattern); for
# selective-gate-plan, whose report lists every changed path and fired rule,
# below its 25,165,824-byte report limit.
ROWS = [
    ("codeowners", "sgp", 320_000),
    ("codeowners", "rii", LARGEST),
    ("codeowners", "workspace", LARGEST),
    ("package-rules", "sgp", 200_000),
    ("package-rules", "rii", LARGEST),
    ("package-rules", "workspace", 400_000),
]


def shapes(root):
    return gen_adversarial.shapes_of(root, ROWS, STRUCTURES, "realistic", "share")


if __name__ == "__main__":
    gen_adversarial.main(STRUCTURES, "gen_realistic.py")
