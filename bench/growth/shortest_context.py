"""The shortest items of a list inside a context snapshot, made by composing
the snapshot anew (the last pass of shortest.py's choice of an item).

A context snapshot holds projections of the files it was composed from (the
requirement sources, the proof binding, the spec tree, a coverage view over
them) and seals over them, and many of its lists are derived from others: a
coverage row per requirement, a test per inventory entry that names it. Such a
list cannot be filled in place. Here the snapshot's own files are laid down
(the compose case whose result the snapshot is, else files written back from
its projections), one list of those files is filled with generated items, the
compose command of the binary under measure makes the snapshot, and it takes
the old one's place.

The candidates for a file's list are shortest.py's, shortest first, then
copies that keep the files consistent: the first record with its own ids
suffixed (ids that must be unique), with the records that name it (the binding,
scenario and tests of a requirement) or the lists of texts that name it (the
commands a coverage universe declares) copied or extended alike, a text added
to every list that holds the first one, a tree node below the root with its
edge, a requirement source attached to the root. The list filled is the first
whose items make the shape's list grow with them, the lists whose keys the
shape's list names first. A list outside the snapshot whose items name records
inside it (a query's requirement ids, a code relation's requirement) is filled
with the keys of the records generated (a list of owner ids with the owners
of profiles made with a group each). The count a row names is the count of
the generated items of the file's list; the compose command bounds a
snapshot's bytes, so the count is the largest under that bound.

Two more cases: the requirement sources of a catalog that the compose command
reads itself, each a source file of its own laid down with the case; and a
snapshot's own non-claims, the fixed texts the compose command writes, which
are named bounded where every candidate is refused for them.
"""
import hashlib
import itertools
import json
import os
import re
import shutil
import subprocess
import tempfile
import threading

import inflate
import shortest
from shapes import binary

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
COMPOSE = "requirement-context-compose"


def _snapshot_bound(name="maxSnapshotBytes", root=ROOT):
    """A byte bound of the requirement context package (by default the bytes
    a composed snapshot may take), or the input cap where it is not found."""
    try:
        with open(os.path.join(root, "internal", "command", "requirementcontext", "requirementcontext.h")) as f:
            return int(re.search(name + r"\s*=\s*([0-9']+)", f.read()).group(1).replace("'", ""))
    except (OSError, AttributeError):
        return shortest.CAP


SNAPSHOT_BYTES = _snapshot_bound()
# The bytes of all the files the compose command reads together.
SOURCE_TOTAL_BYTES = _snapshot_bound("maxTotalBytes")
# Compose runs tried per shape's list before it is skipped.
MAX_TRIALS = 200

_lock = threading.Lock()
_repos = {}      # snapshot id -> _Repo, or None where none is found
_grows = {}      # (snapshot id, list in it, file, file's list, candidate) -> whether the list grows with it
_compose_cases = None


def is_snapshot(node):
    return isinstance(node, dict) and "snapshotId" in node and isinstance(node.get("projections"), dict) \
        and isinstance(node.get("sources"), list)


def _write_bytes(doc):
    return (json.dumps(doc, indent=1, ensure_ascii=False) + "\n").encode("utf-8", "surrogatepass")


def _sha(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


class _Repo:
    """The files one snapshot is composed from: JSON documents by path, the
    catalog's path, and where a document holds a copy of another file's (a
    coverage input's requirement source)."""

    def __init__(self, files, catalog, raw=None):
        self.files = files
        self.catalog = catalog
        self.raw = raw or {}  # path -> the bytes read, written again while its document is unchanged
        self.copies = []  # (holder path, path in it, path of the file copied)
        for holder, doc in files.items():
            if not isinstance(doc, dict):
                continue
            for key, value in doc.items():
                for other, odoc in files.items():
                    if other != holder and isinstance(value, dict) and value == odoc:
                        self.copies.append((holder, (key,), other))
        # How often each text stands in the files (a copy counted once), and
        # the texts that stand as a member's name too (a scenario's parameter).
        self.counts, self.names = {}, set()
        for doc in files.values():
            _member_names(doc, self.names)
        for path, doc in files.items():
            if isinstance(doc, dict):
                doc = {k: v for k, v in doc.items() if (path, (k,)) not in {(h, i) for h, i, _ in self.copies}}
            _count_texts(doc, self.counts)

    def inside_copy(self, path, upath):
        return any(holder == path and upath[:len(inner)] == inner for holder, inner, _ in self.copies)

    def compose(self, folder, files):
        """The snapshot composed over files (path -> document), or None where
        the compose command refuses them."""
        return self.compose_sized(folder, files)[0]

    def compose_sized(self, folder, files):
        """(the snapshot or None, the bytes the compose command wrote)."""
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        files = dict(files)
        for holder, inner, other in self.copies:
            if files[other] is not self.files[other]:
                doc = dict(files[holder])
                doc[inner[0]] = files[other]
                files[holder] = doc
        written = {}
        for path, doc in files.items():
            if path != self.catalog:
                written[path] = doc if isinstance(doc, bytes) else self.raw[path] \
                    if doc is self.files.get(path) and path in self.raw else _write_bytes(doc)
        catalog = files[self.catalog]
        tree = catalog.get("specTree") if isinstance(catalog, dict) else None
        if isinstance(tree, dict) and "expectedSourceDigest" in tree and tree.get("path") in written \
                and files[tree["path"]] is not self.files[tree["path"]]:
            catalog = dict(catalog)
            catalog["specTree"] = dict(tree, expectedSourceDigest=_sha(written[tree["path"]]))
        written[self.catalog] = self.raw[self.catalog] if catalog is self.files[self.catalog] \
            and self.catalog in self.raw else _write_bytes(catalog)
        for path, data in written.items():
            full = os.path.join(folder, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        out = os.path.join(folder, "snapshot.out")
        with open(out, "wb") as sink:
            done = subprocess.run([binary(), COMPOSE, "--input", self.catalog, "--repo-root", "."], cwd=folder,
                                  stdout=sink, stderr=subprocess.DEVNULL)
        try:
            if done.returncode != 0:
                return None, 0
            with open(out, "rb") as f:
                data = f.read()
            return json.loads(data.decode("utf-8", "surrogatepass")), len(data)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def _read_tree(folder):
    """(path -> document, or bytes where it is not JSON; path -> bytes read)."""
    files, raw = {}, {}
    for here, _, names in os.walk(folder):
        for name in names:
            full = os.path.join(here, name)
            path = os.path.relpath(full, folder)
            with open(full, "rb") as f:
                raw[path] = f.read()
            try:
                files[path] = json.loads(raw[path].decode("utf-8", "surrogatepass"))
            except ValueError:
                files[path] = raw[path]
    return files, raw


def _from_compose_cases(rc, snapshot, scratch):
    """The repository of the compose case whose result is the snapshot."""
    global _compose_cases
    if _compose_cases is None:
        _compose_cases = [c for c in inflate.passing_cases(ROOT, rc) if c.command == COMPOSE]
    for case in _compose_cases:
        work = os.path.join(scratch, "case")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        inflate.lay_down(rc, case, work)
        catalog = case.args[case.input_arg]
        if catalog == "-" or "--repo-root" not in case.args or case.args[case.args.index("--repo-root") + 1] != ".":
            continue
        files, raw = _read_tree(work)
        if not isinstance(files.get(catalog), dict):
            continue
        repo = _Repo(files, catalog, raw)
        made = repo.compose(os.path.join(scratch, "compose"), files)
        if made and made.get("snapshotId") == snapshot["snapshotId"]:
            return repo
    return None


def _from_projections(snapshot, scratch):
    """A repository written back from the snapshot's projections (a snapshot
    whose files are not at hand): a requirement source, the proof binding and
    the spec tree, each at the path its source names; a path-digest reference
    of the tree gets a file of its own and that file's digest."""
    projections = snapshot["projections"]
    files, catalog = {}, {"schemaVersion": 2, "catalogId": snapshot.get("catalogId", "bench.catalog")}
    by_id = {s.get("sourceId"): s for s in projections.get("requirementSources", []) if isinstance(s, dict)}
    for source in snapshot["sources"]:
        kind, path = source.get("kind"), source.get("path")
        if not isinstance(path, str):
            return None
        if kind == "requirement_source" and source.get("sourceRef") in by_id:
            files[path] = by_id[source["sourceRef"]]
            catalog.setdefault("requirementSources", []).append({"path": path, "nodeId": source.get("nodeId")})
        elif kind == "proof_binding" and "proofBinding" in projections:
            binding = dict(projections["proofBinding"])
            binding.pop("selection", None)
            files[path] = binding
            catalog["proofBinding"] = {"path": path}
        elif kind == "spec_tree" and "specTree" in projections:
            tree = json.loads(json.dumps(projections["specTree"]))
            for node in tree.get("nodes", []):
                for ref in node.get("sourceRefs", []):
                    if ref.get("sourceRefKind") == "path_digest" and isinstance(ref.get("sourcePath"), str):
                        data = b"x\n"
                        files[ref["sourcePath"]] = data
                        ref["currentSourceDigest"] = ref["recordedSourceDigest"] = _sha(data)
            files[path] = tree
            catalog["specTree"] = {"path": path}
        else:
            return None
    files["catalog.json"] = catalog
    repo = _Repo(files, "catalog.json")
    return repo if repo.compose(os.path.join(scratch, "compose"), files) else None


def _repo_of(rc, snapshot, scratch):
    key = snapshot["snapshotId"]
    with _lock:
        if key in _repos:
            return _repos[key]
    repo = _from_compose_cases(rc, snapshot, scratch) or _from_projections(snapshot, scratch)
    with _lock:
        _repos[key] = repo
    return repo


def _member_names(node, out):
    if isinstance(node, dict):
        out.update(node)
        for v in node.values():
            _member_names(v, out)
    elif isinstance(node, list):
        for v in node:
            _member_names(v, out)
    return out


def _renamed(repo, texts, records):
    """The texts that a copy may rename: none that stands as a member's name
    or inside another text of the records (a parameter named in a step)."""
    inner = _count_texts(records, {})
    return {t for t in texts if t not in repo.names and not any(t != o and t in o for o in inner)}


def _count_texts(node, counts):
    if isinstance(node, str):
        counts[node] = counts.get(node, 0) + 1
    elif isinstance(node, dict):
        for v in node.values():
            _count_texts(v, counts)
    elif isinstance(node, list):
        for v in node:
            _count_texts(v, counts)
    return counts


class _OwnIds(shortest._Candidate):
    """The first record with its key and every id of its own (a text without
    spaces that no other record holds, under a member that names no kind or
    class) given the same counted suffix: a record whose other ids must be
    unique too (a test's falsifier and oracle). The suffix has a fixed width,
    so that every id so made sorts as its record's key does."""

    def __init__(self, example, key, own, width):
        super().__init__("record, its own ids suffixed", example, key)
        self.own, self.width = own, width

    def _made(self, node, word):
        if isinstance(node, str):
            return node + word if node in self.own else node
        if isinstance(node, dict):
            return {k: (v if isinstance(v, str) and inflate.CLOSED_KEY.search(k) else self._made(v, word))
                    for k, v in node.items()}
        if isinstance(node, list):
            return [self._made(v, word) for v in node]
        return node

    def items(self):
        for word in shortest._counter(shortest.LOWER, shortest.LOWER, self.width):
            if len(word) > self.width:
                return
            item = self._made(self.example, word)
            yield item, len(inflate.dump(item)) + 1


def _id_texts(node, out):
    """The texts of a record that may name it: no spaces, under no member that
    names a kind or class."""
    if isinstance(node, str):
        if node and not any(c.isspace() for c in node):
            out.add(node)
    elif isinstance(node, dict):
        for k, v in node.items():
            if not (isinstance(v, str) and inflate.CLOSED_KEY.search(k)):
                _id_texts(v, out)
    elif isinstance(node, list):
        for v in node:
            _id_texts(v, out)
    return out


def _holds(node, record):
    if node is record:
        return True
    if isinstance(node, dict):
        return any(_holds(v, record) for v in node.values())
    if isinstance(node, list):
        return any(_holds(v, record) for v in node)
    return False


class _Component(shortest._Candidate):
    """The first record and, with each, a copy of every record that names it
    (the binding of a requirement, the scenario and the tests that name it)
    and its key added to every list of texts that names it (the commands a
    coverage universe declares), their ids that nothing else holds given one
    counted suffix of fixed width: a record the files must name again
    elsewhere to be admitted."""

    def __init__(self, label, example, key, own, width, dependents, text_lists):
        super().__init__(label, example, key)
        self.own, self.width = own, width
        self.dependents = dependents  # (file, list path, record)
        self.text_lists = text_lists  # (file, list path, the texts of it renamed in each copy)

    def _made(self, node, word):
        return _OwnIds._made(self, node, word)

    def items(self):
        return _OwnIds.items(self)

    def extend(self, files, made, new):
        """files with the dependents' copies of the first `made` items added."""
        words = list(itertools.islice(shortest._counter(shortest.LOWER, shortest.LOWER, self.width), made))
        by_list = {}
        for file, lpath, record in self.dependents:
            by_list.setdefault((file, lpath), []).append(record)
        for (file, lpath), records in by_list.items():
            doc = shortest._copy_along(files[file], lpath)
            original = shortest._at(files[file], lpath)
            merged = list(original) + [self._made(r, w) for w in words for r in records]
            key = inflate.sort_key_of(original) if len(original) > 1 else shortest._key_member(original)
            if key and all(isinstance(i.get(key), str) for i in merged) and \
                    (len(original) < 2 or inflate.sort_key_of(original) == key):
                merged.sort(key=lambda i: inflate.utf8(i[key]))
            shortest._at(doc, lpath[:-1])[lpath[-1]] = merged
            inflate.recount(shortest._at(files[file], lpath[:-1]), shortest._at(doc, lpath[:-1]))
            files[file] = doc
        for file, lpath, held in self.text_lists:
            doc = shortest._copy_along(files[file], lpath)
            original = shortest._at(files[file], lpath)
            merged = list(original) + [t + w for w in words for t in held]
            if len(original) < 2 or list(original) == sorted(original, key=inflate.utf8):
                merged.sort(key=inflate.utf8)
            shortest._at(doc, lpath[:-1])[lpath[-1]] = merged
            files[file] = doc
        return files


class _TextEverywhere(shortest._Candidate):
    """A text counted as the shortest words, added to every list of texts that
    holds the list's first text too (an environment class that each binding of
    a command must name as the command does)."""

    def __init__(self, example, template, lists):
        super().__init__("text %r, added to every list holding %r" % (template, example), example,
                         template=template)
        self.lists = lists  # (file, list path)

    def extend(self, files, made, new):
        for file, lpath in self.lists:
            doc = shortest._copy_along(files[file], lpath)
            original = shortest._at(files[file], lpath)
            merged = list(original) + [t for t in new if t not in set(original)]
            if len(original) < 2 or list(original) == sorted(original, key=inflate.utf8):
                merged.sort(key=inflate.utf8)
            shortest._at(doc, lpath[:-1])[lpath[-1]] = merged
            files[file] = doc
        return files


def _text_everywhere_candidates(repo, file, upath, items):
    if not isinstance(items[0], str):
        return []
    lists = []
    for path, doc in sorted(repo.files.items()):
        if path == repo.catalog or not isinstance(doc, (dict, list)):
            continue
        for lpath, lst in shortest.text_lists(doc):
            if items[0] in lst and not repo.inside_copy(path, lpath) and not (path == file and lpath == upath):
                lists.append((path, lpath))
    return [_TextEverywhere(items[0], t, lists) for t in shortest._templates(items[0])[:2]] if lists else []


def _component_candidates(repo, file, upath, items, width):
    """The first record's components: the records that hold one of its ids
    (grown while another record holds an id that only the component holds),
    with or without the lists of texts that name them; its key named again in
    every list of texts that names it, without records; and the component of
    every id of it that keys a record somewhere (a group with its members)."""
    first = items[0]
    key = shortest._key_member(items)

    def outside(path, lpath):
        # Neither in a copy, nor in the list filled, nor in a record that holds it.
        return not repo.inside_copy(path, lpath) and not (path == file and (
            lpath[:len(upath)] == upath or upath[:len(lpath)] == lpath))

    records, keyed = [], set()
    for path, doc in sorted(repo.files.items()):
        if path == repo.catalog or not isinstance(doc, (dict, list)):
            continue
        for lpath, lst in shortest.record_lists(doc):
            own_key = shortest._key_member(lst)
            keyed.update(r.get(own_key) for r in lst if isinstance(r.get(own_key), str))
            if outside(path, lpath):
                records += [(path, lpath, r, r.get(own_key)) for k, r in enumerate(lst)
                            if not (path == file and upath[:len(lpath) + 1] == lpath + (k,))]
    texts = [(_id_texts(r, set()), (path, lpath, r)) for path, lpath, r, _ in records]
    keys = {id(r): k for _, _, r, k in records}

    def component(links):
        inside = []
        for _ in range(4):
            joined = [entry for ids, entry in texts if ids & links and entry not in inside]
            if not joined:
                break
            inside += joined
            held = _count_texts(first, {})
            for _, _, r in inside:
                _count_texts(r, held)
            ids = _id_texts(first, set())
            for _, _, r in inside:
                _id_texts(r, ids)
            links = links | _renamed(repo, {t for t in ids if repo.counts.get(t) == held.get(t)},
                                     [first] + [r for _, _, r in inside])
        # Every record copied gets a key of its own.
        names = links | {keys[id(r)] for _, _, r in inside if isinstance(keys[id(r)], str)}
        # A record inside another record of the component comes along with it.
        inside = [e for e in inside if not any(o is not e and o[0] == e[0] and len(o[1]) < len(e[1]) and
                                               e[1][:len(o[1])] == o[1] and _holds(o[2], e[2]) for o in inside)]
        return inside, names, links

    def named_by_texts(links, inside):
        out = []
        for path, doc in sorted(repo.files.items()):
            if path == repo.catalog or not isinstance(doc, (dict, list)):
                continue
            for lpath, lst in shortest.text_lists(doc):
                held = sorted(set(lst) & links)
                if held and outside(path, lpath) and not any(
                        o[0] == path and lpath[:len(o[1])] == o[1] and _holds(o[2], lst) for o in inside):
                    out.append((path, lpath, held))
        return out

    out = []
    own = _renamed(repo, {t for t, n in _count_texts(first, {}).items() if repo.counts.get(t) == n and
                          not any(c.isspace() for c in t) and t}, first) | {first[key]}
    inside, names, links = component({first[key]})
    if inside:
        out.append(_Component("record and the records naming it, own ids suffixed", first, key, names, width,
                              inside, []))
    lists = named_by_texts({first[key]}, [])
    if lists:
        out.append(_Component("record, named again in the lists of texts naming it", first, key, own, width, [],
                              lists))
    if inside and named_by_texts(links, inside):
        out.append(_Component("record, the records and the lists of texts naming it", first, key, names, width,
                              inside, named_by_texts(links, inside)))
    seeds = {t for t in _id_texts(first, set()) if t in keyed} | {first[key]}
    if seeds != {first[key]}:
        inside, names, links = component(seeds)
        out.append(_Component("record with every id it keys, and the records naming them", first, key,
                              names | seeds, width, inside, named_by_texts(links, inside)))
    return out


def _own_ids_candidate(repo, items, file=None, upath=None):
    first = items[0]
    if not isinstance(first, dict):
        return []
    key = shortest._key_member(items)
    if key is None or not isinstance(first.get(key), str):
        return []
    here = _count_texts(first, {})
    own = _renamed(repo, {t for t, n in here.items() if repo.counts.get(t) == n and not any(c.isspace() for c in t)
                          and t}, first)
    own.add(first[key])
    width, room = 1, shortest.CAP // max(1, len(inflate.dump(first)))
    while 26 ** width < room:
        width += 1
    return [_OwnIds(first, key, own, width)] + (_component_candidates(repo, file, upath, items, width) if file else [])


_PLAIN_DIGEST = "sha256:" + "a" * 64


class _TreeChildren(shortest._Candidate):
    """A child of the spec tree's root per item (a module node like those that
    stand below the root, with one digest reference to an overview), with the
    edge from the root to it."""

    def __init__(self, example, tree_file, root, width):
        super().__init__("tree node below the root, with its edge", example, "nodeId")
        self.tree_file, self.root, self.width = tree_file, root, width

    def items(self):
        for k, word in enumerate(shortest._counter(shortest.LOWER, shortest.LOWER, self.width)):
            ref = {"sourceRefId": "r." + word, "sourceRefKind": "path_digest", "sourceRole": "overview",
                   "sourcePath": "o.md", "recordedSourceDigest": _PLAIN_DIGEST, "currentSourceDigest": _PLAIN_DIGEST,
                   "digestAlgorithm": "sha256"}
            item = dict(self.example, nodeId="n." + word, displayOrder=1000 + k, sourceRefs=[ref])
            yield item, len(inflate.dump(item)) + 1

    def extend(self, files, made, new):
        tree = dict(files[self.tree_file])
        tree["edges"] = list(tree.get("edges", [])) + [{"parentNodeId": self.root, "childNodeId": n} for n in new]
        files[self.tree_file] = tree
        return files


def _tree_candidates(repo, file, upath, items):
    tree = repo.files[repo.catalog].get("specTree") if isinstance(repo.files[repo.catalog], dict) else None
    if not isinstance(tree, dict) or tree.get("path") != file or upath != ("nodes",):
        return []
    doc = repo.files[file]
    root = doc.get("rootNodeId")
    children = {e.get("childNodeId") for e in doc.get("edges", []) if e.get("parentNodeId") == root}
    below = [n for n in items if n.get("nodeId") in children]
    example = dict(below[0] if below else items[0], sourceRefs=[], callerAnnotations=[], label="x")
    if not below:
        example["nodeKind"] = "module_spec"
    return [_TreeChildren(example, file, root, 3)]


class _MoreSources(shortest._Candidate):
    """Another requirement source per item: the first source's file with one
    group of two requirements (a group's stem must hold more than one; their
    ids suffixed), its profile alone and no scenarios, written at a
    path of its own, attached to the tree's root as the first source is."""

    def __init__(self, example, source, tree_file, root, width):
        super().__init__("requirement source of one requirement, attached to the root", example, "path")
        self.source, self.tree_file, self.root, self.width = source, tree_file, root, width

    def _words(self):
        return shortest._counter(shortest.LOWER, shortest.LOWER, self.width)

    def items(self):
        for word in self._words():
            item = dict(self.example, path="specs/s%s/requirements.v2.json" % word, nodeId=self.root)
            yield item, len(inflate.dump(item)) + 1

    def extend(self, files, made, new):
        tree = json.loads(json.dumps(files[self.tree_file]))
        root = next(n for n in tree["nodes"] if n.get("nodeId") == self.root)
        group = dict(self.source["groups"][0])
        for word in itertools.islice(self._words(), made):
            sid = self.source["sourceId"] + word
            members = [dict(m, requirementId=m["requirementId"] + word) for m in group["members"][:2]]
            files["specs/s%s/requirements.v2.json" % word] = dict(
                self.source, sourceId=sid, specPackagePath="specs/s" + word, scenarios=[],
                profiles=[p for p in self.source["profiles"] if p.get("profileId") == group.get("profileId")],
                groups=[dict(group, members=members)])
            root["sourceRefs"].append({"sourceRefId": "ref." + sid, "sourceRefKind": "source_id",
                                       "sourceRole": "requirements", "sourceId": sid})
        files[self.tree_file] = tree
        return files


def _source_candidates(repo, file, upath, items):
    catalog = repo.files[repo.catalog]
    tree = catalog.get("specTree", {}).get("path") if isinstance(catalog, dict) else None
    if file != repo.catalog or upath != ("requirementSources",) or tree not in repo.files:
        return []
    source = repo.files.get(items[0].get("path"))
    root = repo.files[tree].get("rootNodeId")
    if not isinstance(source, dict) or not source.get("groups") or len(source["groups"][0].get("members", [])) < 2:
        return []
    return [_MoreSources(items[0], source, tree, root, 3)]


def _candidates(repo, items, file=None, upath=None, linked=False):
    """shortest.py's first candidates, then the ones made here (copies that
    keep the files consistent), then shortest.py's other keys and digests;
    for a list outside the snapshot (linked), owners' profiles last."""
    if file == repo.catalog:
        return _source_candidates(repo, file, upath, items)
    return _tree_candidates(repo, file, upath, items) + shortest._candidates(items) \
        + _own_ids_candidate(repo, items, file, upath) \
        + (_text_everywhere_candidates(repo, file, upath, items) if file else []) \
        + shortest._other_key_candidates(items) + shortest._hex_candidates(items) \
        + (_owner_candidates(repo, file, upath, items) if file and linked else [])


def _key_of(item, candidate):
    link = getattr(candidate, "link_of", None)  # a candidate whose records are named by another member
    if link:
        return link(item)
    return item.get(candidate.key) if candidate.key and isinstance(item, dict) else item


class _Owners(shortest._Candidate):
    """A profile per item with an owner of its own (the profile's id and its
    owner ids counted alike), and a group of two requirements under it (an
    owner stands in a context through the requirements it owns): the records
    a list of owner ids names."""

    def __init__(self, example, group, width):
        super().__init__("profile of an owner of its own, with a group of two requirements", example, "profileId")
        self.group, self.width = group, width
        self.owner = example["fields"]["ownerId"]

    def _words(self):
        return shortest._counter(shortest.LOWER, shortest.LOWER, self.width)

    def _owned(self, node, owner):
        if isinstance(node, dict):
            return {k: owner if v == self.owner else self._owned(v, owner) for k, v in node.items()}
        return node

    def items(self):
        for word in self._words():
            item = dict(self._owned(self.example, self.owner + word), profileId=self.example["profileId"] + word)
            yield item, len(inflate.dump(item)) + 1

    def link_of(self, item):
        return item.get("fields", {}).get("ownerId") if isinstance(item, dict) else None

    def extend(self, files, made, new):
        # The groups go into the file whose profiles were filled: the one holding the example.
        for path, doc in files.items():
            if isinstance(doc, dict) and isinstance(doc.get("groups"), list) and \
                    any(p.get("profileId") == self.example["profileId"] + "a" * self.width
                        for p in doc.get("profiles", []) if isinstance(p, dict)):
                doc = dict(doc)
                groups = list(doc["groups"])
                for word in itertools.islice(self._words(), made):
                    members = [dict(m, requirementId=m["requirementId"] + word) for m in self.group["members"][:2]]
                    groups.append(dict(self.group, groupId=self.group["groupId"] + word,
                                       profileId=self.example["profileId"] + word, members=members))
                doc["groups"] = sorted(groups, key=lambda g: inflate.utf8(g["groupId"])) \
                    if [g["groupId"] for g in doc["groups"]] == sorted(g["groupId"] for g in doc["groups"]) \
                    else groups
                files[path] = doc
        return files


def _owner_candidates(repo, file, upath, items):
    """An owner's profile and group, for a source's profiles whose owners a
    group of two requirements names."""
    doc = repo.files.get(file)
    if not upath or upath[-1] != "profiles" or not isinstance(doc, dict) or upath != ("profiles",):
        return []
    out = []
    for profile in items:
        owner = profile.get("fields", {}).get("ownerId") if isinstance(profile, dict) else None
        group = next((g for g in doc.get("groups", []) if g.get("profileId") == profile.get("profileId") and
                      len(g.get("members", [])) >= 2), None)
        if isinstance(owner, str) and group and not profile["fields"].get("proofBindingRefs"):
            out.append(_Owners(profile, group, 3))
    return out


class _Filler(shortest.ShortestShape):
    """One file's list filled with a candidate's items (shortest.py's own
    filling: the case's items kept, a sorted list sorted again)."""

    def __init__(self, doc, path):
        self.doc, self.path, self.resealed = doc, path, False


class Composed:
    """The chosen item of a list in or beside a snapshot: which file's list is
    filled, with which candidate, and how the shape's document takes the
    composed snapshot."""

    def __init__(self, repo, at, file, upath, candidate, linked):
        self.repo, self.at, self.file, self.upath, self.candidate = repo, at, file, upath, candidate
        self.linked = linked  # the shape's list named by the generated keys (outside the snapshot), or None
        self.label = "composed: %s %s, %s" % (file, shortest.list_name(upath), candidate.label)
        self.slope = None  # document bytes an item
        self.snapshot_slope = None  # bytes of the snapshot the compose command writes, an item
        self.snapshot_bytes = 0
        self.snapshot_base = 0

    def _files(self, count):
        doc, made = _Filler(self.repo.files[self.file], self.upath)._document(self.candidate, count=count)
        files = dict(self.repo.files)
        files[self.file] = doc
        if hasattr(self.candidate, "extend"):
            old = {_key_of(i, self.candidate) for i in shortest._at(self.repo.files[self.file], self.upath)}
            new = [k for k in (_key_of(i, self.candidate) for i in shortest._at(doc, self.upath)) if k not in old]
            files = self.candidate.extend(files, made, new)
        return files, made, doc

    def _shape_doc(self, shape, folder, count):
        files, made, filled = self._files(count)
        snapshot, self.snapshot_bytes = self.repo.compose_sized(os.path.join(folder, "compose"), files)
        if snapshot is None:
            return None, made
        doc = shortest._copy_along(shape.doc, self.at)
        if self.at:
            shortest._at(doc, self.at[:-1])[self.at[-1]] = snapshot
        else:
            doc = snapshot
        if self.linked is not None:
            old = [_key_of(i, self.candidate) for i in shortest._at(self.repo.files[self.file], self.upath)]
            new = [k for k in (_key_of(i, self.candidate) for i in shortest._at(filled, self.upath))
                   if k not in set(old)]
            original = shortest._at(shape.doc, shape.path)
            doc = shortest._copy_along(doc, shape.path)
            first = original[0]
            if isinstance(first, str):
                merged = list(original) + new
            else:
                merged = list(original) + [dict(first, **{self.linked: k}) for k in new]
            if isinstance(first, str) and list(original) == sorted(original):
                merged.sort()
            shortest._at(doc, shape.path[:-1])[shape.path[-1]] = merged
            inflate.recount(shortest._at(shape.doc, shape.path[:-1]), shortest._at(doc, shape.path[:-1]))
        return doc, made

    def document(self, shape, count=None, fill=None):
        """The shape's document with `count` generated items, or with as many
        as fit in `fill` bytes (whichever is fewer) and the compose command
        admits (it bounds a snapshot's bytes): the count is read off the bytes
        two trial counts take, then bisected until the document fits."""
        folder = tempfile.mkdtemp(prefix="composed-", dir="/tmp/growth" if os.path.isdir("/tmp/growth") else None)
        try:
            if fill is None:
                doc, made = self._shape_doc(shape, folder, count)
                return (doc, made) if doc is not None else (shortest._copy_along(shape.doc, ()), 0)
            base = len(inflate.dump(shape.doc))
            if self.slope is None:
                sizes = []
                for n in (shortest.TRIAL_ITEMS, 2 * shortest.TRIAL_ITEMS):
                    doc, made = self._shape_doc(shape, folder, n)
                    sizes.append((made, len(inflate.dump(doc)) if doc is not None else None, self.snapshot_bytes))
                (m1, b1, s1), (m2, b2, s2) = sizes
                self.slope = (b2 - b1) / (m2 - m1) if b1 and b2 and m2 > m1 else (b1 - base) / max(1, m1) if b1 \
                    else 1.0
                self.slope = max(1.0, self.slope)
                if s1 and s2 and m2 > m1:
                    self.snapshot_slope = max(1.0, (s2 - s1) / (m2 - m1))
                    self.snapshot_base = s1 - self.snapshot_slope * m1
            n = max(1, int((fill - base) / self.slope))
            if self.snapshot_slope:
                # The compose command bounds the snapshot it writes: aim just below the bound.
                n = min(n, max(1, int((SNAPSHOT_BYTES * 0.995 - self.snapshot_base) / self.snapshot_slope)))
            good, bad = None, None  # (count, document, items made) admitted and fitting; a count that is not
            for _ in range(12):
                if count is not None:
                    n = min(n, count)
                doc, made = self._shape_doc(shape, folder, n)
                size = len(inflate.dump(doc)) if doc is not None else None
                if size is None or size > fill:
                    bad = n if bad is None else min(bad, n)
                    n = (good[0] + bad) // 2 if good else max(1, int(n * (fill - base) / max(1, size - base)) - 1) \
                        if size else n // 2
                else:
                    good = (n, doc, made)
                    if size > fill * 0.97 or made == count or made < n or (bad and bad - n <= max(1, n // 32)) or \
                            (self.snapshot_slope and self.snapshot_bytes > SNAPSHOT_BYTES * 0.97):
                        break
                    n = int(made * (fill - base) / max(1, size - base))
                    if self.snapshot_slope:
                        n = min(n, int(made * (SNAPSHOT_BYTES * 0.995 - self.snapshot_base) /
                                       max(1, self.snapshot_bytes - self.snapshot_base)))
                    if bad:
                        n = min(n, (n + bad) // 2, bad - 1)
                if n < 1 or (good and n <= good[0]):
                    break
            if good is None:
                return shortest._copy_along(shape.doc, ()), 0
            return good[1], good[2]
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def _snapshot_at(doc, path):
    """The path of the snapshot holding path (the innermost), else of the one
    snapshot of the document, and whether the list lies inside it."""
    for cut in range(len(path), -1, -1):
        if is_snapshot(shortest._at(doc, path[:cut])):
            return path[:cut], True
    found = []

    def walk(node, at):
        if is_snapshot(node):
            found.append(at)
        elif isinstance(node, dict):
            for k, v in node.items():
                walk(v, at + (k,))
    walk(doc, ())
    return (found[0], False) if len(found) == 1 else (None, False)


def _texts(node, out):
    if isinstance(node, str):
        out.add(node)
    elif isinstance(node, dict):
        for v in node.values():
            _texts(v, out)
    elif isinstance(node, list):
        for v in node:
            _texts(v, out)
    return out


def _item_keys(items):
    key = shortest._key_member(items) if isinstance(items[0], dict) else None
    return {i.get(key) if key else i for i in items if isinstance(i, (dict, str))} - {None}


def _upstream_lists(repo, target_tail, target_texts):
    """(file, path, items) of every list of the repository's files: first the
    lists whose items (their keys) the shape's list names, then the others;
    among each, the lists whose name ends as the shape's first."""
    out = []
    for file, doc in sorted(repo.files.items()):
        if not isinstance(doc, (dict, list)):
            continue
        for upath, items in shortest.lists_of(doc):
            if not repo.inside_copy(file, upath) and isinstance(items[0], (dict, str)):
                out.append((file, upath, items))
    return sorted(out, key=lambda u: (not (_item_keys(u[2]) & target_texts),
                                      shortest.list_name(u[1]).split(".")[-1] != target_tail))


def _length(node, path):
    try:
        value = shortest._at(node, path)
    except (KeyError, IndexError, TypeError):
        return None
    return len(value) if isinstance(value, list) else None


class _Laid(dict):
    """A shape's document with the files its generated items name (path ->
    bytes), laid down beside the case's own files (see lay)."""

    def __init__(self, doc, files):
        super().__init__(doc)
        self.files = files


def lay(work, doc):
    """Writes the files a composed document names under the case's folder."""
    for path, data in getattr(doc, "files", {}).items():
        full = os.path.join(work, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


class _CatalogSources(shortest._Candidate):
    """The catalog's requirement sources (a catalog the compose command reads
    itself): each item a source file of its own, laid down with the case (a
    group of two requirements and its profile, as _MoreSources makes them),
    attached to the tree's root, the catalog's tree digest written anew. The
    compose command bounds the bytes it reads and writes, so the count is at
    most what those bounds leave."""

    def __init__(self, example, source, source_bytes, tree_file, tree, spent):
        super().__init__("requirement source file of one group, laid down and attached to the root", example, "path")
        self.more = _MoreSources(example, source, tree_file, tree["rootNodeId"], 3)
        self.tree_file, self.tree = tree_file, tree
        self.source_bytes = source_bytes  # the bytes of one file made
        self.spent = spent  # the bytes of the case's own files the command reads
        self.snapshot_slope = None

    def items(self):
        return self.more.items()

    def _made(self, shape, n):
        doc = shortest._copy_along(shape.doc, shape.path)
        made = [item for item, _ in itertools.islice(self.more.items(), n)]
        merged = sorted(shortest._at(shape.doc, shape.path) + made, key=lambda i: inflate.utf8(i["path"]))
        catalog = shortest._at(doc, shape.path[:-1])
        catalog[shape.path[-1]] = merged
        files = {path: _write_bytes(d) for path, d in self.more.extend({self.tree_file: self.tree}, n, None).items()}
        tree = catalog.get("specTree")
        if isinstance(tree, dict) and "expectedSourceDigest" in tree:
            catalog["specTree"] = dict(tree, expectedSourceDigest=_sha(files[self.tree_file]))
        return _Laid(doc, files), n

    def document(self, shape, count=None, fill=None):
        if fill is None:
            return self._made(shape, count)
        base = len(inflate.dump(shape.doc))
        item = len(inflate.dump(next(self.more.items())[0])) + 1
        n = max(1, (fill - base) // item)
        # Each item's file and the tree's growth count against the bytes read.
        tree_item = (len(self._made(shape, 2)[0].files[self.tree_file]) -
                     len(self._made(shape, 1)[0].files[self.tree_file]))
        n = min(n, int((SOURCE_TOTAL_BYTES * 0.99 - self.spent) / (self.source_bytes + tree_item)))
        if self.snapshot_slope is None:
            self.snapshot_slope = max(1.0, self._snapshot_bytes(shape, 2 * shortest.TRIAL_ITEMS) -
                                      self._snapshot_bytes(shape, shortest.TRIAL_ITEMS)) / shortest.TRIAL_ITEMS
            self.snapshot_base = self._snapshot_bytes(shape, shortest.TRIAL_ITEMS) - \
                self.snapshot_slope * shortest.TRIAL_ITEMS
        n = min(n, int((SNAPSHOT_BYTES * 0.99 - self.snapshot_base) / self.snapshot_slope))
        if count is not None:
            n = min(n, count)
        return self._made(shape, max(1, n))

    def _snapshot_bytes(self, shape, n):
        """The bytes of the snapshot the command writes over n items."""
        folder = tempfile.mkdtemp(prefix="sources-", dir="/tmp/growth" if os.path.isdir("/tmp/growth") else None)
        try:
            inp = shape._lay(folder, self._made(shape, n)[0])
            with open(os.path.join(folder, "snapshot.out"), "wb") as sink:
                subprocess.run([binary()] + inp.args, cwd=inp.cwd, stdout=sink, stderr=subprocess.DEVNULL)
            return os.path.getsize(os.path.join(folder, "snapshot.out"))
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def _catalog_candidates(shape, scratch):
    """The requirement sources of a catalog that the shape's command composes."""
    if shape.case.command != COMPOSE or not shape.path or shape.path[-1] != "requirementSources":
        return []
    catalog, items = shortest._at(shape.doc, shape.path[:-1]), shortest._at(shape.doc, shape.path)
    tree_file = catalog.get("specTree", {}).get("path") if isinstance(catalog, dict) else None
    work = os.path.join(scratch, "case")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    inflate.lay_down(shape.rc, shape.case, work)
    files, raw = _read_tree(work)
    source = files.get(items[0].get("path")) if isinstance(items[0], dict) else None
    if not isinstance(files.get(tree_file), dict) or not isinstance(source, dict) or not source.get("groups") or \
            len(source["groups"][0].get("members", [])) < 2:
        return []
    more = _MoreSources(items[0], source, tree_file, files[tree_file].get("rootNodeId"), 3)
    one = more.extend({tree_file: files[tree_file]}, 1, None)
    made = next(v for k, v in one.items() if k != tree_file)
    spent = sum(len(raw[p]) for p in [tree_file] + [i.get("path") for i in items] if p in raw)
    return [_CatalogSources(items[0], source, len(_write_bytes(made)), tree_file, files[tree_file], spent)]


def _fixed_non_claims(shape, repo, snapshot, scratch):
    """Raises shortest.Bounded where a snapshot's own non-claims are the fixed
    texts the compose command writes (the snapshot composed from its files
    holds them as they are) and every candidate added to them was refused
    with a refusal that names them: the list cannot grow."""
    made = repo.compose(os.path.join(scratch, "compose"), repo.files)
    refusals = [r for r in shape.refusals if r]
    if made is None or made.get("nonClaims") != snapshot.get("nonClaims") or not refusals or \
            len(refusals) < len(shape.refusals) or not all("nonclaims" in r.lower() for r in refusals):
        return
    raise shortest.Bounded("bounded: the %d texts the compose command writes; every candidate is refused (%r)"
                           % (len(made["nonClaims"]), refusals[0][:120]))


def choose(shape, folder):
    """Sets the shape's chosen item to a composed one where a file's list makes
    the shape's list grow and the command still answers as the case does;
    returns whether one was found."""
    at, inside = _snapshot_at(shape.doc, shape.path)
    if at is None:
        scratch = os.path.join(folder, "context")
        os.makedirs(scratch, exist_ok=True)
        try:
            return shape._try_candidates(folder, _catalog_candidates(shape, scratch))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
    snapshot = shortest._at(shape.doc, at)
    scratch = os.path.join(folder, "context")
    os.makedirs(scratch, exist_ok=True)
    try:
        repo = _repo_of(shape.rc, snapshot, scratch)
        if repo is None:
            return False
        target = shape.path[len(at):] if inside else None
        if target == ("nonClaims",):
            _fixed_non_claims(shape, repo, snapshot, scratch)
        original = shortest._at(shape.doc, shape.path)
        linked_texts = None
        if not inside:
            first = original[0]
            if isinstance(first, str):
                linked_texts = set(original)
            elif isinstance(first, dict):
                linked_texts = {v for v in first.values() if isinstance(v, str)}
            else:
                return False
        tail = shortest.list_name(shape.path).split(".")[-1]
        trials = 0
        for file, upath, items in _upstream_lists(repo, tail, _texts(original, set())):
            for candidate in _candidates(repo, items, file, upath, linked=not inside):
                if trials >= MAX_TRIALS:
                    return False
                linked = None
                if linked_texts is not None:
                    # The file's records must be keyed by a text the shape's list names.
                    if not candidate.key or not any(isinstance(i, dict) and _key_of(i, candidate) in linked_texts
                                                    for i in items):
                        continue
                    first = original[0]
                    linked = "" if isinstance(first, str) else next(
                        k for k, v in first.items() if isinstance(v, str) and
                        any(isinstance(i, dict) and i.get(candidate.key) == v for i in items))
                made_item = Composed(repo, at, file, upath, candidate, linked)
                key = (snapshot["snapshotId"], target, file, upath, candidate.label)
                with _lock:
                    known = _grows.get(key)
                if known is False:
                    continue
                trials += 1
                doc, made = made_item._shape_doc(shape, scratch, shortest.TRIAL_ITEMS)
                if doc is None or not made:
                    with _lock:
                        _grows[key] = False
                    continue
                if inside:
                    before = _length(snapshot, target) or 0
                    after = _length(shortest._at(doc, at), target)
                    grows = after is not None and after - before >= max(1, made // 2)
                    with _lock:
                        _grows[key] = grows
                    if not grows:
                        continue
                kind = shape._kind(scratch, doc)[0]
                if kind == shape.case_kind or shape._reported(kind):
                    shape.chosen, shape.result_kinds = made_item, {kind, shape.case_kind}
                    return True
        return False
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
