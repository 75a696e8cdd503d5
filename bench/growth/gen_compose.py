"""Growth shapes of requirement-impact-input-compose: the passing end-to-end
case's request with its path lists grown to the 32 MiB input cap.

What grows is paths as repositories hold them: package folders of hyphenated
words, fixtures several folders deep, tests beside sources, the usual file
extensions (about 60 bytes a path). They are written from word lists with a
fixed seed, so every run lays down the same bytes.
  - changed-paths: three changed-path sources over one set of paths (every
    tenth path seen by two sources, every fiftieth given twice by one, some
    with the spaces a producer leaves around them), the case's own two paths
    among them; every changed path reaches the composed document, the test
    paths also its proof-like paths.
  - changed-short-paths: the same with paths of about 25 bytes (a pages tree,
    flat folders), where what each path costs beside its bytes weighs most.
  - policy-paths: the sorted path lists of the policies (proof-binding source
    paths, ignored proof-like paths and uncovered generated paths, the last
    of which become failures of the composed document) beside a tenth of the
    bytes in changed paths.
"""
import json
import os
import random

from shapes import Shape, file_input

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASE = os.path.join(ROOT, "tests", "cli", "requirement-impact-input-compose", "composed", "files", "doc.json")

CAP = 32 << 20
# The largest input stays this far below the cap, for the size's rounding.
MARGIN = 64 << 10

WORDS = """
abort access account action adapter admin agent alert alias align anchor api app archive array asset async atom
audit auth avatar backend badge banner base batch billing binding block blog board body book boot border bound
branch bridge browser buffer build bundle button cache calendar canvas card cart catalog chain channel chart check
checkout child chunk cli client clock cloud cluster code codec collect color column command comment common compat
compile component compose config connect console consumer context control convert cookie copy core counter crypto
css cursor dashboard data date debug decode default delta deploy detail device dialog diff digest direct display
dispatch docs document domain download draft driver dropdown editor effect element email embed empty encode engine
entity entry env error event example export extension factory feature feed fetch field file filter fixture flag
flow font footer form format frame gateway generator graph grid group guard handler hash header helper history
hook host html icon image import index infra init inline input install integration invoice item job join json key
label layout lazy legacy lexer library limit link lint list loader locale lock log login loop mail manager manifest
map marker media memory menu merge message meta metric middleware migration mirror mobile modal model module
monitor mount named native nav network node notify number object observer offset only option order origin output
overlay overview package page pager panel parser patch path payment peer picker pipeline player plugin pointer
policy pool popover portal post preset preview print profile progress project prompt provider proxy query queue
radio range reader record redirect reducer ref refresh region registry release remote render replica report
request resolver resource response rest result retry review route router rule runner runtime sample scanner
schedule schema scope screen script search section select selector sender sequence server service session setting
setup shader shared sheet shell sidebar signal sitemap slider slot snapshot socket source span spec split stack
stage state static status step storage store stream string style subscriber summary support surface switch sync
syntax system table tabs tag target template terminal test text theme thread ticket timeline timer toast token
toolbar tooltip topic trace tracker transform tree trigger type unit update upload user util validate value vendor
version video view viewer visitor watcher web widget window worker workflow wrapper
""".split()

# (folder, weight): where files sit in a repository.
ROOTS = [("packages", 6), ("src", 6), ("lib", 3), ("apps", 2), ("internal", 2), ("tests", 4), ("test/fixtures", 3),
         ("docs", 2), ("scripts", 1), ("tools", 1), ("crates", 1), ("cmd", 1), ("examples", 1), ("pages/common", 1),
         (".github/workflows", 1)]
EXTENSIONS = [(".js", 6), (".ts", 6), (".tsx", 3), (".mjs", 1), (".json", 3), (".md", 3), (".py", 3), (".go", 3),
              (".rs", 2), (".cpp", 1), (".h", 1), (".css", 1), (".yml", 1), (".snap", 1), (".html", 1)]
FIXED_NAMES = ["index.js", "input.mjs", "output.mjs", "options.json", "README.md", "__init__.py", "mod.rs",
               "package.json", "CHANGELOG.md", "exec.js"]


# Where the short paths sit: a pages tree of one file per tool, and flat
# source and document folders.
SHORT_ROOTS = ["pages/common", "pages/linux", "pages/osx", "src", "lib", "docs", "test"]


class _Paths:
    """Repository paths from a fixed seed, each new; short ones (about 25 bytes)
    sit one or two folders deep, the others up to seven."""

    def __init__(self, seed, short=False):
        self.rng = random.Random(seed)
        self.seen = set()
        self.short = short
        self.roots = [r for r, w in ROOTS for _ in range(w)]
        self.extensions = [e for e, w in EXTENSIONS for _ in range(w)]

    def _name(self, joiner):
        return joiner.join(self.rng.choice(WORDS) for _ in range(self.rng.choice((1, 1, 2, 2, 3, 4))))

    def _one(self):
        rng = self.rng
        if self.short:
            return "%s/%s%s" % (rng.choice(SHORT_ROOTS), self._name("-"), rng.choice(self.extensions))
        joiner = rng.choice("--_")
        folders = [rng.choice(self.roots)]
        if folders[0] in ("packages", "crates", "apps"):
            folders.append(self._name("-"))  # a package folder
        folders += [self._name(joiner) for _ in range(rng.choice((0, 1, 1, 2, 2, 3, 4)))]
        if rng.random() < 0.15:
            name = rng.choice(FIXED_NAMES)
        else:
            name = self._name(joiner)
            ext = rng.choice(self.extensions)
            if folders[0] in ("tests", "test/fixtures") and ext in (".go", ".py", ".js", ".ts"):
                name = {"go": name + "_test", "py": "test_" + name}.get(ext[1:], name + ".test")
            name += ext
        return "/".join(folders + [name])

    def next(self):
        while True:
            path = self._one()
            if path not in self.seen:
                self.seen.add(path)
                return path


def _item_bytes(text):
    # One list item as json.dump(indent=1) writes it at the depth of these lists.
    return len(json.dumps(text)) + 6


def _grow(paths, nbytes):
    out, used = [], 0
    while used < nbytes:
        p = paths.next()
        out.append(p)
        used += _item_bytes(p)
    return out


def _case():
    with open(CASE) as f:
        return json.load(f)


def _write(folder, doc):
    path = os.path.join(folder, "input.json")
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
    return path


def _changed_sources(paths, nbytes, own):
    """Three sources over the paths of about nbytes, the case's own paths among them."""
    found = own + _grow(paths, nbytes)
    rng = random.Random(11)
    sources = [[], [], []]
    for i, p in enumerate(found):
        sources[i % 3].append(" %s " % p if i % 37 == 5 else p)
        if i % 10 == 0:
            sources[(i + 1) % 3].append(p)
        if i % 50 == 0:
            sources[i % 3].append(p)
    for s in sources:
        rng.shuffle(s)
    return [{"sourceId": name, "paths": s} for name, s in zip(("git.diff", "ci.changed-files", "review.tool"), sources)]


def _changed(short):
    def make(folder, size):
        doc = _case()
        base = os.path.getsize(CASE)
        own = [p.strip() for s in doc["changedPathSources"] for p in s["paths"]]
        # Every tenth path given twice and every fiftieth a third time: the paths
        # themselves take about 0.88 of the bytes.
        doc["changedPathSources"] = _changed_sources(_Paths(1, short), max(0, size - base) * 0.88, own)
        path = _write(folder, doc)
        return file_input(["requirement-impact-input-compose", "--input", path], path, folder)
    return make


def _make_policy(folder, size):
    doc = _case()
    room = max(0, size - os.path.getsize(CASE))
    paths = _Paths(2)
    own = [p.strip() for s in doc["changedPathSources"] for p in s["paths"]]
    doc["changedPathSources"] = [{"sourceId": "git.diff", "paths": own + _grow(paths, room * 0.1)}]
    doc["proofBindingSourcePaths"] = sorted(set(doc["proofBindingSourcePaths"]) | set(_grow(paths, room * 0.3)))
    policy = doc["proofLikePathPolicy"]
    policy["ignoredProofLikePaths"] = sorted(_grow(paths, room * 0.3))
    doc["generatedArtifactPolicyState"]["uncoveredGeneratedPaths"] = sorted(_grow(paths, room * 0.3))
    path = _write(folder, doc)
    return file_input(["requirement-impact-input-compose", "--input", path], path, folder)


def _sizes():
    largest = CAP - MARGIN
    return [largest // 8, largest // 4, largest // 2, largest]


def shapes(root):
    return [Shape("requirement-impact-input-compose/" + what, "requirement-impact-input-compose", _sizes(), 1, make)
            for what, make in (("changed-paths", _changed(False)), ("changed-short-paths", _changed(True)),
                               ("policy-paths", _make_policy))]
