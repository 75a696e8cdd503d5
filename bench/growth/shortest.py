"""Shapes of the shortest items (bench/growth/run --shortest): a list that a
command reads, filled to the input cap with the shortest items its field
admits, where each item's own overhead is largest. Each is measured at the cap
only, one size: its figure is the peak memory over the input there.

Two families:

  - the fixed rows (FIXED below): inputs written here for the costliest lists
    found, where two lists multiply (the annotations of every node of a spec
    tree) or one item is long (one glob of millions of components);
  - one shape per list of every passing end-to-end case with a JSON input
    ("shortest/<command>/<list>"): the case's own document with that list
    (the list inside a list's first item, for a nested one) filled with
    generated items. The item is chosen by the command itself: candidates are
    tried from the shortest on, and the first that gives the case's own kind
    of result (exit code, top-level keys and enumerated values) with a few
    dozen items is taken, else the first that gives a report of the case's
    shape (a failed record: new items that the rest of the document does not
    name). For a list of texts the candidates are the shortest words (one
    letter, then two, ...), then the case's first item with one of its runs
    of letters or digits replaced by such a counter, its fixed width kept or
    not; for a list of records, the case's first record with its key member
    (the one the list is sorted by, else the first id, name or path) so
    replaced, first with the record's own lists emptied; for integers,
    distinct integers; last, copies of the first item. The case's own items
    stay (other records may name them); a sorted list is sorted again. Where
    none of these holds, two more passes follow (so that a list measured by
    the first keeps its item): the first record with each of its other text
    members as the key in turn (a list sorted or unique by a member that is
    not named as an id) and the first item with its run of hex digits (a
    digest) counted in hex digits of the same width, then every candidate again with the seals of the
    records around the list written anew (SEALS: a context snapshot's id,
    the digest of its parts, and its coverage's digest of the source it
    covers), where the case's own record holds its seal as recomputed.
    Where still none holds, the later passes follow, in this order:
      - co-filled lists: an item that must be declared in another list of
        the document (a class of the witness vocabulary, a requirement id of
        the source, a command id, a receipt kind among the producers). Where
        the first item's text stands in other lists too (as a text, or as a
        member of a record), every generated item is added there as well (a
        copy of that record with the member replaced), each list sorted again
        where it was sorted; the lists share the byte budget. All such lists
        together first, then each alone (a text may stand in a list by
        chance), then with the copied records' other texts made distinct;
      - distinct integers the case does not hold, the list sorted; the
        first record with every text member counted, not its key alone; the
        first record with its key counted also where it stands inside
        another of its texts (a selector its command contains); a table's
        row (a list of cells) with its first cell counted;
      - a count bound below the trial's items ("at most 16 entries"): the
        candidates again at the count it leaves.
    A list of texts whose every candidate is refused as a value outside a
    fixed set (the refusal names the field, and the allowed values where it
    names them) or as a duplicate is named bounded: it cannot reach the cap.
    A list for which no candidate holds (records derived from others, ids
    that are digests of other records) is named and skipped: the inflated
    and generated shapes of the doubling run grow those.

A list inside a context snapshot (or beside one, naming its records) that
none of these fills gets one pass more (shortest_context.py): the snapshot's
own files are laid down, one of their lists is filled with such candidates
(or with copies of a record together with the records and texts that name
it), the compose command makes the snapshot anew, and it takes the old one's
place; the row's count is that of the file's list, at most what the compose
command admits (it bounds a snapshot's bytes). A compose catalog's requirement
sources get a source file each, laid down with the case; a snapshot's own
non-claims (the fixed texts the compose command writes) are named bounded.

A list that still has no item gets the derived pass (shortest_derived.py):
whole units made consistent with the records they depend on (an obligation
or binding record with its ids recomputed as digests of its identity, with
the coverage entry or changed id that names it; a requirement source's group,
profile, parameter or definition with what uses it; a record copied with the
records that name its own ids, or with the ids inside it, renamed alike; a
list whose counts stand beside it, the counts computed again), then a list
named bounded where the command fixes its count or its values (a row's
cells, a table's columns, a route pair, a range or an enumeration with
duplicates refused).

A row's input is the document and the files laid down with the case that the
document names by their path (a compose catalog's sources, a manifest's
package files), which the command reads beside it; the row's note then gives
both ("input: document N MB + files M MB").

A list whose count the command bounds is refused at the cap: the run finds the
largest count the command admits (CountSearch), from the bound the refusal
reads ("at most N", "more than N", "limit of N", "the N-edge limit"), counts
just below it where that is refused too (a budget shared with the document's
other lists), or halvings where it names none, then bisecting, and the row
says the count it ran and, where it differs from the first refusal, the
refusal at the smallest count refused. A generated text that the refusal
names by its place in the list (a word refused for its content, as "tbd"),
or the last generated item (its text, or a derived unit's ids) of a count
refused one past the largest admitted with another message that names no
count, where leaving it out lets that count in, is left out and the row says
so ("left out for their text"). A list refused at every count down to one
item says so ("not admitted at any count tried") and is measured refused at
the cap.

A nested list (`parent.[].child`) that its own count bound stops at an input
under MULTIPLY_BELOW (1 MiB) is measured with its parent filled too, where two
lists multiply: the child's document at the count its command admits, then
the parent list filled with copies of its first item, each holding the filled
child (MultipliedShape): the parent's key member counted as a list of records'
is, first with the item's other lists emptied, then whole, then with its
other texts distinct, then with each copy's child holding generated items of
its own (the child's candidate continued: ids unique across the parent), to
the cap or the parent's own bound by the same count search. Such a row's
count reads "<parent items> x <child items>" (the first item and its copies
times the child's generated items), its refusals in the same terms, and its
input is the whole document's. Where no copy is admitted (a budget the
children share across the parent, as the members of every group), the row
stays the child's and says why ("<parent> not filled: ...").

A row's memory figure is the peak RSS at the cap less the peak RSS of the tiny
input, every peak the command's own, read by /usr/bin/time (measure.py's
own_peak): a process forked from the run's launcher would start at the
launcher's size (12 to 24 MB), above the command's own on the tiny input, and
the row would read low. Without /usr/bin/time the note says so ("peaks with
the launcher's size: no /usr/bin/time"). Identical runs differ by about 0.9 MB
in peak RSS, so where the input at the cap is under 4 MiB (a bounded list)
the tiny and the cap input run five times more each per binary, interleaved,
and the figure is the median less the median ("median of 5"). Such a row still
holds the command's fixed costs that grow with its input (allocator steps,
buffers sized to the input), which weigh most on a small input: a generated
list also runs five times at half its count, interleaved, and the note gives
the per-item slope per binary, the medians' difference between the two over
their inputs' difference ("slope S times, reference: R times (n/2 → n
items)"), and says where that growth lies within the two runs' spread. A larger row
takes the largest peak of its cap runs less the smallest of two tiny runs.
Where the growth lies within the tiny runs' spread (max minus min) or the cap
runs' (of two runs or more), the note says so ("growth within the tiny run's
spread of N KB", "growth within the cap runs' spread of N KB"): the figure is
then noise. Where the input itself is smaller than the tiny runs' spread (a
list that its bound keeps at a few kilobytes, with no parent to fill or a
parent bounded as small) and under BOUNDED_BELOW (1 MiB), no figure is
printed: the row is named bounded ("bounded at 16 items: the input stays
under 2 KB, below the runs' spread of 300 KB"; "too small to measure: ..."
where no bound stopped it). Only the tiny input's spread decides it: the cap
runs' spread grows with the machine's load, and a row's naming must not.
"""
import copy
import hashlib
import itertools
import json
import os
import re
import shutil
import statistics
import sys
import tempfile

import inflate
import measure
from shapes import Input, Shape, binary, file_input

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def input_cap(root=ROOT):
    """The input cap of the front door (maxInputBytes in internal/app/io.h)."""
    with open(os.path.join(root, "internal", "app", "io.h")) as f:
        return int(re.search(r"maxInputBytes\s*=\s*([0-9']+)", f.read()).group(1).replace("'", ""))


CAP = input_cap()
# What the generated items may fill: the cap less a margin for what the
# estimate of an item's bytes misses (a member the sort moves, a count).
TARGET = CAP - (64 << 10)
# Items per candidate while one is chosen, and items of the tiny input whose
# peak memory stands for the process's own.
TRIAL_ITEMS = 40
TINY_ITEMS = 8


class NotShaped(Exception):
    """No candidate item gives the case's own kind of result."""


# ---------------------------------------------------------------------------
# The six rows measured first (the costliest lists found), each at one size.

LOWER = "abcdefghijklmnopqrstuvwxyz"
DIGITS = "0123456789"
ALNUM = LOWER + DIGITS


def _tree_annotations(nodes, annotations):
    """A spec tree of `nodes` nodes under one root, each with `annotations`
    caller annotations of three letters (the same set on every node), the
    rest of every node as short as admission lets it be."""
    notes = sorted("".join(t) for t in itertools.islice(itertools.product(LOWER, repeat=3), annotations))

    def node(node_id, kind, order):
        return {"nodeId": node_id, "nodeKind": kind, "label": "x", "displayOrder": order,
                "sourceRefs": [{"sourceRefId": "r." + node_id, "sourceRefKind": "source_id",
                                "sourceRole": "requirements", "sourceId": "s"}],
                "callerAnnotations": notes}
    children = ["m%04d" % i for i in range(nodes - 1)]
    return {"schemaVersion": 2, "treeId": "t", "rootNodeId": "root", "callerAnnotations": [],
            "nodes": [node("root", "capability_spec", 1)] + [node(c, "module_spec", i + 1) for i, c in enumerate(children)],
            "edges": [{"parentNodeId": "root", "childNodeId": c} for c in children], "overlays": []}


def _short_paths(count):
    """`count` distinct changed paths of 2 to 8 bytes: every two-letter and
    three-letter word, the rest spread evenly over the lengths 4 to 8."""
    out = []
    for length in (2, 3):
        out += ["".join(t) for t in itertools.islice(itertools.product(ALNUM, repeat=length),
                                                     min(36 ** length, count - len(out)))]
    rest = count - len(out)
    for k, length in enumerate(range(4, 9)):
        share = rest // 5 + (1 if k < rest % 5 else 0)
        out += ["".join(t) for t in itertools.islice(itertools.product(ALNUM, repeat=length), share)]
    return out


def _changed_paths(count, producers=3):
    # Three producers, as bench/impact/gen.py's: each path in one, every tenth
    # in two; or one producer that names every path once.
    paths = _short_paths(count)
    if producers == 1:
        return {"schemaVersion": 1, "reportId": "bench.changes", "preexistingFailures": [], "nonClaims": ["Bench."],
                "sources": [{"sourceId": "p", "paths": paths}]}
    sources = [[], [], []]
    for i, p in enumerate(paths):
        sources[i % 3].append(p)
        if i % 10 == 0:
            sources[(i + 1) % 3].append(p)
    return {"schemaVersion": 1, "reportId": "bench.changes", "preexistingFailures": [], "nonClaims": ["Bench."],
            "sources": [{"sourceId": "p%d" % i, "paths": s} for i, s in enumerate(sources)]}


def _write(doc, path):
    with open(path, "wb") as f:
        f.write(inflate.dump(doc))


def _fixed_tree(command, tail):
    def make(folder, size):
        path = os.path.join(folder, "input.json")
        _write(_tree_annotations(4000 if size > 1 else 4, 1300 if size > 1 else 3), path)
        return file_input([command, "--input", path] + tail, path, folder)
    return make


def _fixed_paths(producers):
    def make(folder, size):
        path = os.path.join(folder, "input.json")
        _write(_changed_paths(2_600_000 if size > 1 else 1400, producers), path)
        return file_input(["changed-path-set", "--input", path], path, folder)
    return make


def _fixed_coverage(witnesses):
    """The coverage view of one scenario with `witnesses` witnesses, or with as
    many as fill the input to the cap (None)."""
    def make(folder, size):
        import gen_heldviews
        path = os.path.join(folder, "input.json")
        count = witnesses
        if count is None:
            base = len(inflate.dump(gen_heldviews._coverage(0)))
            count = (TARGET - base) // (len(inflate.dump(gen_heldviews._coverage(1000))) // 1000 - base // 1000 + 1)
        _write(gen_heldviews._coverage(count if size > 1 else 4), path)
        return file_input(["requirement-coverage-view", "--input", path, "--format", "html"], path, folder)
    return make


def _fixed_glob(folder, size):
    import gen_adversarial
    path = os.path.join(folder, "input.json")
    n = 15_000_000 if size > 1 else 4
    gen_adversarial.write_sgp(ROOT, path, ["x**a**/" + "a/" * n + "b"], ["xa/b"])
    return file_input(["selective-gate-plan", "--input", path], path, folder)


def _fixed_page_without_tmpdir(folder, size):
    import gen_heldviews
    path = os.path.join(folder, "input.json")
    # Nodes of 7,000-byte labels: 1,220 of them make an input of 8.8 MB.
    _write(gen_heldviews._tree(1220 if size > 1 else 2), path)
    inp = file_input(["requirement-spec-tree-view", "--input", path, "--format", "html"], path, folder)
    inp.env = {"TMPDIR": os.path.join(folder, "missing")}
    return inp


# (name, command, make, exit codes the smoke run accepts at the tiny size)
FIXED = [
    ("fixed/spec-tree-view/annotations-4000x1300-json", "requirement-spec-tree-view",
     _fixed_tree("requirement-spec-tree-view", ["--format", "json"]), None),
    ("fixed/spec-tree-view/annotations-4000x1300-html", "requirement-spec-tree-view",
     _fixed_tree("requirement-spec-tree-view", ["--format", "html"]), None),
    ("fixed/spec-tree-view/annotations-4000x1300-markdown", "requirement-spec-tree-view",
     _fixed_tree("requirement-spec-tree-view", ["--format", "markdown"]), None),
    ("fixed/spec-tree/annotations-4000x1300", "requirement-spec-tree", _fixed_tree("requirement-spec-tree", []),
     None),
    ("fixed/changed-path-set/2.6M-paths-of-2-to-8-bytes-three-sources", "changed-path-set", _fixed_paths(3), None),
    ("fixed/changed-path-set/2.6M-paths-of-2-to-8-bytes-one-source", "changed-path-set", _fixed_paths(1), None),
    ("fixed/coverage-view/30000-witnesses-of-one-scenario-html", "requirement-coverage-view", _fixed_coverage(30000),
     None),
    ("fixed/coverage-view/witnesses-of-one-scenario-at-the-cap-html", "requirement-coverage-view",
     _fixed_coverage(None), None),
    ("fixed/selective-gate-plan/glob-x**a**-a/x15M-b-one-short-path", "selective-gate-plan", _fixed_glob, None),
    # Refused at the cap (the page passes what may be held without a file);
    # at the tiny size it is answered in memory.
    ("fixed/spec-tree-view/page-8.8MB-without-tmpdir-html", "requirement-spec-tree-view",
     _fixed_page_without_tmpdir, (0,)),
]


# ---------------------------------------------------------------------------
# The generated shapes: one per list of a case's document.

def _counter(first, rest, width=1):
    """Distinct words in order of length from `width` on: the first letter
    from `first`, the others from `rest`."""
    length = width
    while True:
        for head in first:
            if length == 1:
                yield head
            else:
                for tail in itertools.product(rest, repeat=length - 1):
                    yield head + "".join(tail)
        length += 1


def _alphabet(run):
    if run.isdigit():
        return DIGITS
    if run.isupper():
        return LOWER.upper()
    if run.isalpha():
        return LOWER
    return ALNUM


class _Template:
    """Texts made of a fixed prefix, a counter and a fixed suffix."""

    def __init__(self, prefix, alphabet, suffix, width=1, first=None):
        self.prefix, self.alphabet, self.suffix, self.width = prefix, alphabet, suffix, width
        self.first = first or alphabet

    def texts(self):
        for word in _counter(self.first, self.alphabet, self.width):
            yield self.prefix + word + self.suffix

    def overhead(self):
        return len(self.prefix) + len(self.suffix) + self.width

    def __repr__(self):
        kind = {DIGITS: "digits", HEX: "hex"}.get(self.alphabet, "word")
        return "%r+%s%s+%r" % (self.prefix, kind,
                               "{%d}" % self.width if self.width > 1 else "", self.suffix)


def _templates(example):
    """The candidate texts for an item like `example`, shortest first."""
    out = [_Template("", ALNUM, "", first=LOWER)]
    if isinstance(example, str):
        for m in reversed(list(re.finditer(r"[A-Za-z0-9]+", example))):
            run = m.group(0)
            prefix, suffix = example[:m.start()], example[m.end():]
            alphabet = _alphabet(run)
            out.append(_Template(prefix, alphabet, suffix))
            if len(run) > 1:
                out.append(_Template(prefix, alphabet, suffix, width=len(run)))
    seen, unique = set(), []
    for t in sorted(out, key=lambda t: t.overhead()):
        if repr(t) not in seen:
            seen.add(repr(t))
            unique.append(t)
    return unique[:6]


def _key_member(items):
    key = inflate.sort_key_of(items)
    if key:
        return key
    first = items[0]
    return next((k for k, v in first.items() if isinstance(v, str) and inflate.ID_MEMBER.search(k)),
                next((k for k, v in first.items() if isinstance(v, str)), None))


def _lean(record):
    """The record with its own lists emptied."""
    return {k: ([] if isinstance(v, list) else v) for k, v in record.items()}


class _Candidate:
    """A way to make the n-th generated item, and its bytes in the document."""

    def __init__(self, label, example, key=None, template=None, distinct_ints=False):
        self.label = label
        self.example = example
        self.key = key
        self.template = template
        self.distinct_ints = distinct_ints
        self.sorted_by_key = False  # whether the list is sorted by the key member made

    def items(self):
        """(item, bytes it adds with its comma), endlessly. A counter's word
        needs no escape: a text costs its fixed parts' written bytes and the
        word's length."""
        if self.template:
            t = self.template
            fixed = len(inflate.dump(t.prefix + t.suffix))
            if self.key is not None:
                fixed += len(inflate.dump(self.example)) - len(inflate.dump(self.example[self.key]))
            for word in _counter(t.first, t.alphabet, t.width):
                text = t.prefix + word + t.suffix
                if self.key is None:
                    yield text, fixed + len(word) + 1
                else:
                    item = dict(self.example)
                    item[self.key] = text
                    yield item, fixed + len(word) + 1
        elif self.distinct_ints:
            for i in itertools.count():
                yield i, len(str(i)) + 1
        else:
            size = len(inflate.dump(self.example)) + 1
            while True:
                yield self.example, size


def _candidates(items):
    """The candidate items, shortest first; copies of the first item last."""
    first = items[0]
    return _made_candidates(items) + [_Candidate("copies of the first item", first)]


def _other_key_candidates(items):
    """For a list of records where the key member chosen gives no result (the
    list is sorted or unique by another): the first record with each other
    text member replaced by a counter in turn, its own lists emptied first."""
    first = items[0]
    if not isinstance(first, dict):
        return []
    key = _key_member(items)
    lean = _lean(first)
    out = []
    # The list is taken as sorted by the member replaced.
    for member, value in first.items():
        if member == key or not isinstance(value, str):
            continue
        t = _templates(value)[0]
        if lean != first:
            out.append(_Candidate("record, own lists empty, %s %r" % (member, t), lean, member, t))
        out.append(_Candidate("record, %s %r" % (member, t), first, member, t))
    for candidate in out:
        candidate.sorted_by_key = True
    return out


HEX = "0123456789abcdef"
HEX_RUN = re.compile(r"[0-9a-f]{32,}")


def _hex_candidates(items):
    """For a list of digests (or of records keyed by one, or holding one): the
    first item with its run of hex digits replaced by a counter of hex digits
    of the same width, where a word of other letters is refused."""
    first = items[0]

    def templates(text):
        return [_Template(text[:m.start()], HEX, text[m.end():], width=len(m.group(0)))
                for m in HEX_RUN.finditer(text)]
    if isinstance(first, str):
        return [_Candidate("text %r" % t, first, template=t) for t in templates(first)]
    if not isinstance(first, dict):
        return []
    key = _key_member(items)
    members = [key] + [k for k in first if k != key]
    out = []
    for member in members:
        if isinstance(first.get(member), str):
            for t in templates(first[member]):
                candidate = _Candidate("record, %s %r" % (member, t), first, member, t)
                candidate.sorted_by_key = member != key
                out.append(candidate)
    return out


def _made_candidates(items):
    first = items[0]
    if isinstance(first, str):
        return [_Candidate("text " + repr(t), first, template=t) for t in _templates(first)]
    if isinstance(first, dict):
        key = _key_member(items)
        if key is None:
            return []
        templates = _templates(first[key])
        lean = _lean(first)
        out = []
        if lean != first:
            out += [_Candidate("record, own lists empty, %s %r" % (key, t), lean, key, t) for t in templates[:2]]
        out += [_Candidate("record, %s %r" % (key, t), first, key, t) for t in templates]
        return out[:7]
    if type(first) is int:
        return [_Candidate("distinct integers", first, distinct_ints=True)]
    return []


def _at(doc, path):
    node = doc
    for step in path:
        node = node[step]
    return node


def _copy_along(doc, path):
    """A copy of doc in which every node along path (and the list at its end) is
    a fresh object, the rest shared."""
    top = dict(doc) if isinstance(doc, dict) else list(doc)
    node = top
    for step in path:
        child = node[step]
        node[step] = dict(child) if isinstance(child, dict) else list(child)
        node = node[step]
    return top


def lists_of(doc):
    """(path, list) of every non-empty list in doc, a list inside a list
    through its first item only, at most one list deep inside another."""
    found = []

    def walk(node, path, depth):
        if isinstance(node, dict):
            for k, v in node.items():
                walk(v, path + (k,), depth)
        elif isinstance(node, list) and node:
            found.append((path, node))
            if depth < 1:
                walk(node[0], path + (0,), depth + 1)

    walk(doc, (), 0)
    return found


def list_name(path):
    return ".".join("[]" if step == 0 else step for step in path) or "[]"


# ---------------------------------------------------------------------------
# Sealed records: records whose id is a digest of their own parts, which a
# command recomputes from what it admitted. Where a list inside one is filled,
# the digest is written again over the filled parts, so that the record still
# names itself.

def _pretty(value):
    """The pretty canonical text of a value: members in key order (code point
    order is UTF-8 byte order), two spaces a level, a newline at the end."""
    return json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False) + "\n"


def _sha256_ref(text):
    return "sha256:" + hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()


# The requirement source codec's canonical member order, by record: the
# members of each, and the record that a member holds (its items, for a list).
_METADATA = ["nonClaims", "externalNonClaimRefs", "proofBindingRefs", "ownerId", "claimLevel", "riskClass",
             "nonClaimRefs", "lifecycle", "deferral", "updatePolicy"]
_SOURCE_ORDER = {
    "document": ["schemaVersion", "kind", "sourceId", "specPackagePath", "sourceNonClaims", "sourceNonClaimRefs",
                 "nonClaimDefinitions", "vocabulary", "derivations", "profiles", "groups", "scenarios"],
    "nonClaimDefinitions": ["nonClaimId", "statement"],
    "vocabulary": ["termId", "kind", "label", "definition"],
    "derivations": ["derivationId", "sourceKind", "sourceRef", "selector", "requirementIds", "nonClaimRefs"],
    "sourceRef": ["objectFormat", "commitOid", "path", "sha256"],
    "selector": ["start", "end"],
    "profiles": ["profileId", "fields"],
    "fields": _METADATA,
    "lifecycle": ["state", "replacementRequirementIds", "evidenceRefs"],
    "deferral": ["ownerId", "riskAcceptedBy", "reviewCondition", "expiryRef", "mergePolicy", "evidenceRefs"],
    "updatePolicy": ["reviewOwnerId", "requiresImpactDeclaration", "requiresProofBindingReview"],
    "groups": ["groupId", "profileId", "statementStem", "sharedPremises", "members"],
    "members": ["requirementId", "statementCompletion", "fields"],
    "scenarios": ["scenarioId", "requirementIds", "parameters", "preconditions", "actionSequence",
                  "expectedObservations", "forbiddenObservations", "examples", "vocabularyRefs", "nonClaimRefs"],
    "examples": ["exampleId", "values"],
}


def _source_members(record, kind):
    """(key, value, kind of the value) in the codec's order; an unknown record
    (an example's values) in key order."""
    order = _SOURCE_ORDER.get(kind)
    keys = sorted(record) if order is None else [k for k in order if k in record] + sorted(set(record) - set(order))
    return [(k, record[k], k if k in _SOURCE_ORDER else None) for k in keys]


def _holds_records(value):
    return isinstance(value, list) and any(isinstance(v, dict) for v in value)


def _source_compact(value, kind):
    if isinstance(value, dict):
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + _source_compact(v, vk)
                              for k, v, vk in _source_members(value, kind)) + "}"
    if isinstance(value, list):
        return "[" + ",".join(_source_compact(v, kind) for v in value) + "]"
    return json.dumps(value, ensure_ascii=False)


def _source_layout(value, kind, depth, lines, indent):
    """The codec's canonical layout: a list that holds a record puts each item
    on a line of its own, the others after ", "; a record is written on lines
    where it holds such a list (or is the document); all else compact."""
    pad = "  " * depth if indent else ""
    if _holds_records(value):
        items = [_source_layout(value[0], kind, depth + 1, False, True)]
        items += ["  " * depth + ", " + _source_layout(v, kind, depth + 1, False, False) for v in value[1:]]
        return pad + "[\n" + "\n".join(items) + "\n" + "  " * depth + "]"
    if isinstance(value, dict) and (lines or any(_holds_records(v) for v in value.values())):
        members = ["  " * (depth + 1) + json.dumps(k, ensure_ascii=False) + ": " + (
            _source_layout(v, vk, depth + 1, False, False) if _holds_records(v) else _source_compact(v, vk))
            for k, v, vk in _source_members(value, kind)]
        return pad + "{\n" + ",\n".join(members) + "\n" + "  " * depth + "}"
    return pad + _source_compact(value, kind)


def _source_digest(document):
    """The digest of a requirement source document's canonical bytes."""
    return _sha256_ref(_source_layout(document, "document", 0, True, True) + "\n")


def _is_context_snapshot(node):
    # A catalog context snapshot; a project one (projectOrigin) hashes other parts.
    return isinstance(node, dict) and {"catalogId", "projections", "snapshotId", "sources"} <= node.keys() \
        and "projectOrigin" not in node and isinstance(node["sources"], list)


def _seal_context_snapshot(node):
    """The coverage projection's source digest, then the snapshotId: the
    digest of the catalog id, the projections and each source's identity
    members (expectedDigest always, nodeId and sourceRole where set)."""
    def identity(source):
        out = {k: source.get(k, "") for k in ("currentDigest", "expectedDigest", "kind", "path", "sourceRef")}
        out.update({k: source[k] for k in ("nodeId", "sourceRole") if source.get(k)})
        return out
    # The coverage projection names the digest of the source it covers; both
    # are copied, not changed, as the case's own document may share them.
    projections = node["projections"]
    coverage = projections.get("coverage") if isinstance(projections, dict) else None
    if isinstance(coverage, dict) and "sourceDigest" in coverage:
        for source in projections.get("requirementSources", []):
            if isinstance(source, dict) and source.get("sourceId") == coverage.get("sourceId"):
                node["projections"] = projections = dict(projections)
                projections["coverage"] = dict(coverage, sourceDigest=_source_digest(source))
    node["snapshotId"] = _sha256_ref(_pretty({"catalogId": node["catalogId"], "projections": node["projections"],
                                              "sources": [identity(s) for s in node["sources"]]}))


# (recognises a sealed record, writes its seal again)
SEALS = [(_is_context_snapshot, _seal_context_snapshot)]


def _seal_holds(node):
    """Whether the seal written again over the case's own record is the one it has."""
    for recognise, seal in SEALS:
        if recognise(node):
            again = copy.deepcopy(node)
            seal(again)
            return again == node
    return False


def _sealed_paths(doc):
    """The paths of the sealed records in doc, a list's items through its first only."""
    found = []

    def walk(node, path):
        if any(recognise(node) for recognise, _ in SEALS):
            found.append(path)
        if isinstance(node, dict):
            for k, v in node.items():
                walk(v, path + (k,))
        elif isinstance(node, list) and node:
            walk(node[0], path + (0,))

    walk(doc, ())
    return found


def _reseal(doc, path):
    """Writes again the seal of every sealed record that holds the list at
    path, the innermost first (an outer record's digest covers the inner)."""
    for sealed in sorted((p for p in _sealed_paths(doc) if p == path[:len(p)]), key=len, reverse=True):
        node = _at(doc, sealed)
        for recognise, seal in SEALS:
            if recognise(node):
                seal(node)


# ---------------------------------------------------------------------------
# Co-filled lists: an item that must be declared in another list of the same
# document (a class named by a vocabulary, an id that a record of another list
# holds). Where the case's first item stands in other lists too, each
# generated item is added there as well: as a text beside the first item's, or
# as a copy of the record that holds it with that member replaced.

def _lists_in(node, path=()):
    """(path, list) of every list in node, every item of a list walked."""
    if isinstance(node, dict):
        for k, v in node.items():
            yield from _lists_in(v, path + (k,))
    elif isinstance(node, list):
        yield path, node
        for i, v in enumerate(node):
            yield from _lists_in(v, path + (i,))


def record_lists(node):
    """(path, list) of every non-empty list of records at any depth."""
    return [(p, l) for p, l in _lists_in(node) if l and all(isinstance(i, dict) for i in l)]


def text_lists(node):
    """(path, list) of every non-empty list of texts at any depth."""
    return [(p, l) for p, l in _lists_in(node) if l and all(isinstance(i, str) for i in l)]


def _holding_member(record, text):
    """The member of a record whose value is `text`: an id, a name or a path
    first."""
    members = sorted((m for m, v in record.items() if v == text), key=lambda m: not inflate.ID_MEMBER.search(m))
    return members[0] if members else None


class _CoTarget:
    """A list of the document that the generated item is added to as well:
    as a text (member None) or as a copy of its item `index` with `member`
    replaced."""

    def __init__(self, path, member, index, items, distinct=False):
        self.path, self.member, self.index, self.distinct = path, member, index, distinct
        self.texts = set(i for i in items if isinstance(i, str)) if member is None else \
            set(i.get(member) for i in items if isinstance(i, dict))
        if member is None:
            self.sorted = all(isinstance(i, str) for i in items) and list(items) == sorted(items)
            self.fixed = 1
        else:
            values = [i.get(member) for i in items]
            self.sorted = all(isinstance(v, str) for v in values) and values == sorted(values)
            record = items[index]
            self.fixed = len(inflate.dump(record)) - len(inflate.dump(record[member])) + 1

    def nbytes(self, text):
        return self.fixed + len(inflate.dump(text))

    def add(self, doc, original_doc, texts):
        node = doc
        for step in self.path[:-1]:
            child = node[step]
            node[step] = dict(child) if isinstance(child, dict) else list(child)
            node = node[step]
        items = node[self.path[-1]]
        new = [t for t in texts if t not in self.texts]
        if self.member is None:
            merged = list(items) + new
            if self.sorted:
                merged.sort()
        else:
            record = items[self.index]
            copies = [dict(record, **{self.member: t}) for t in new]
            if self.distinct:
                # Every other text of the copies made distinct as well.
                for member, template in _DistinctRecord(record, self.member, None).others.items():
                    for copy_, text in zip(copies, template.texts()):
                        copy_[member] = text
            merged = list(items) + copies
            if self.sorted:
                merged.sort(key=lambda i: i[self.member])
        node[self.path[-1]] = merged
        if isinstance(node, dict):
            inflate.recount(_at(original_doc, self.path[:-1]), node)


def _co_targets(doc, path, text):
    """The other lists of doc that hold `text` (the filled list's own items and
    the lists that hold the filled one left out), one target a list."""
    out = []
    for where, items in _lists_in(doc):
        if where == path[:len(where)] or path == where[:len(path)]:
            continue
        for index, item in enumerate(items):
            if item == text:
                out.append(_CoTarget(where, None, index, items))
                break
            member = _holding_member(item, text) if isinstance(item, dict) else None
            if member:
                out.append(_CoTarget(where, member, index, items))
                break
    return out


def _where(path):
    return ".".join("[%d]" % step if isinstance(step, int) else step for step in path)


class _CoFilled(_Candidate):
    """A candidate whose every generated text (or key) is added to the other
    lists that hold the first item's; its bytes count theirs too."""

    def __init__(self, base, targets):
        super().__init__("%s, co-filled in %s" % (base.label, ", ".join(_where(t.path) for t in targets)),
                         base.example, base.key, base.template)
        self.sorted_by_key = base.sorted_by_key
        self.base = base
        self.targets = targets

    def _text(self, item):
        return item[self.key] if self.key is not None else item

    def items(self):
        for item, nbytes in self.base.items():
            yield item, nbytes + sum(t.nbytes(self._text(item)) for t in self.targets)

    def finish(self, doc, original_doc, path, made):
        texts = [self._text(i) for i in made]
        for target in self.targets:
            target.add(doc, original_doc, texts)


class _DistinctRecord(_Candidate):
    """The first record with its key counted and every other text member made
    distinct too (its last run of letters or digits replaced by a counter of
    the same kind): a list whose records must differ in more than their key
    (a statement that two definitions may not share)."""

    def __init__(self, example, key, template):
        super().__init__("record, every text distinct, %s %r" % (key, template), example, key, template)
        # The key's counter, and one for each other text member in step with it.
        self.others = {}
        for member, value in example.items():
            runs = list(re.finditer(r"[A-Za-z0-9]+", value)) if member != key and isinstance(value, str) else []
            if runs:
                m = runs[-1]
                self.others[member] = _Template(value[:m.start()], _alphabet(m.group(0)), value[m.end():])

    def items(self):
        counters = {m: t.texts() for m, t in self.others.items()}
        for item, nbytes in super().items():
            item = dict(item)
            for member, texts in counters.items():
                text = next(texts)
                nbytes += len(inflate.dump(text)) - len(inflate.dump(self.example[member]))
                item[member] = text
            yield item, nbytes


class _EmbeddedKey(_Candidate):
    """The first record with its key counted, and the key's text replaced by
    the new one where it stands inside another of its texts (a selector that
    its command must contain)."""

    def __init__(self, example, key, template, members):
        super().__init__("record, %s %r, also inside %s" % (key, template, ", ".join(members)), example, key,
                         template)
        self.members = members

    def items(self):
        old = self.example[self.key]
        for item, nbytes in super().items():
            item = dict(item)
            for member in self.members:
                item[member] = self.example[member].replace(old, item[self.key])
                nbytes += len(inflate.dump(item[member])) - len(inflate.dump(self.example[member]))
            yield item, nbytes


def _distinct_record_candidates(items):
    first = items[0]
    key = _key_member(items) if isinstance(first, dict) else None
    if key is None or not isinstance(first.get(key), str):
        return []
    out = [_DistinctRecord(first, key, t) for t in _templates(first[key])[:3]]
    out = [c for c in out if c.others]
    # A key that stands inside another text member (each other text member
    # as the key too, as the list may be unique by either).
    for member, text in first.items():
        inside = [m for m, v in first.items() if m != member and isinstance(v, str) and isinstance(text, str)
                  and text and text in v]
        if inside:
            out += [_EmbeddedKey(first, member, t, inside) for t in _templates(text)[:2]]
    return out


def _co_filled_candidates(doc, path, items):
    """The made candidates whose first item's text stands in other lists of
    the document, each with all those lists filled beside it; then, for the
    two shortest, with each one of them alone (a text may stand in a list by
    chance: "none" among both the credential and the network classes)."""
    out, alone, distinct = [], [], []
    bases = _made_candidates(items) + _other_key_candidates(items) + _hex_candidates(items) + \
        _distinct_record_candidates(items)
    for base in bases:
        if base.template is None:
            continue
        text = base.example[base.key] if base.key is not None else base.example
        targets = _co_targets(doc, path, text)
        if targets:
            out.append(_CoFilled(base, targets))
            if len(targets) > 1 and len(alone) < 2 * len(targets):
                alone += [_CoFilled(base, [target]) for target in targets]
            if any(t.member for t in targets) and len(distinct) < 2:
                distinct.append(_CoFilled(base, [_CoTarget(t.path, t.member, t.index, _at(doc, t.path), True)
                                                 for t in targets]))
                distinct[-1].label += " (their other texts distinct)"
    return out + alone + distinct


class _FreshIntegers(_Candidate):
    """Distinct integers that the case's own items do not hold, the list sorted
    again (a list of codes that must be sorted and unique)."""

    def __init__(self, items):
        super().__init__("distinct integers beside the case's own, sorted", items[0], distinct_ints=True)
        self.own = {i for i in items if type(i) is int}

    def items(self):
        for item, nbytes in super().items():
            if item not in self.own:
                yield item, nbytes

    def finish(self, doc, original_doc, path, made):
        _at(doc, path).sort()


class _Row(_Candidate):
    """A row of a table (a list of cells, the columns named elsewhere): the
    first row with its first cell counted, the rows sorted again where the
    case's are sorted by it."""

    def __init__(self, rows, template):
        super().__init__("row, first cell %r" % template, rows[0])
        self.row_template = template
        self.own = {r[0] for r in rows if isinstance(r, list) and r}
        firsts = [r[0] for r in rows if isinstance(r, list) and r and isinstance(r[0], str)]
        self.sorted = len(firsts) == len(rows) and firsts == sorted(firsts)

    def items(self):
        fixed = len(inflate.dump(self.example)) - len(inflate.dump(self.example[0])) + 1
        for text in self.row_template.texts():
            if text not in self.own:
                yield [text] + self.example[1:], fixed + len(inflate.dump(text))

    def finish(self, doc, original_doc, path, made):
        if self.sorted:
            _at(doc, path).sort(key=lambda r: r[0])


def _row_candidates(items):
    first = items[0]
    if not isinstance(first, list) or not first or not isinstance(first[0], str):
        return []
    return [_Row(items, t) for t in _templates(first[0])[:3]]


def _fresh_integer_candidates(items):
    return [_FreshIntegers(items)] if all(type(i) is int for i in items) else []


# ---------------------------------------------------------------------------
# Lists bounded by a fixed set: a list of texts each of which must be one of a
# few values, unique. Such a list cannot reach the cap; the row says so, with
# the refusals that show it.

class Bounded(NotShaped):
    """The list holds distinct values of a fixed set: its count is bounded."""


ONE_OF = re.compile(r"must be one of:?\s+(.+)$")
UNKNOWN_VALUE = re.compile(r"(?i)unsupported value|unknown|admitted value")
DUPLICATE = re.compile(r"(?i)unique|duplicate")


def _fixed_set(path, items, refusals):
    """Raises Bounded where every candidate tried was refused, each either as
    a value outside a fixed set (a refusal that names the list's field) or as
    a duplicate, and at least one of each was seen. The bound is the number of
    values the refusal names, where it names them."""
    field = next((step for step in reversed(path) if isinstance(step, str)), None)
    if not refusals or field is None or not all(isinstance(i, str) for i in items):
        return

    def names_field(text):
        # "candidateStates" stands in "candidate state must be one of".
        return re.sub(r"[^a-z]", "", field.lower()).rstrip("s") in re.sub(r"[^a-z]", "", text.lower())

    allowed, unknown, duplicate = None, None, None
    for message in refusals:
        named = ONE_OF.search(message)
        if named and names_field(message[:named.start()]):
            values = [v.strip() for v in named.group(1).split(",")]
            if allowed is not None and values != allowed:
                return
            allowed, unknown = values, message
        elif UNKNOWN_VALUE.search(message) and names_field(message):
            unknown = unknown or message
        elif DUPLICATE.search(message):
            duplicate = duplicate or message
        else:
            return
    if unknown is None or duplicate is None or (allowed is not None and not set(items) <= set(allowed)):
        return
    evidence = "every candidate is refused: new values (%r), copies (%r)" % (unknown[:120], duplicate[:80])
    if allowed is not None:
        raise Bounded("bounded: at most %d distinct items (a fixed set): %s" % (len(allowed), evidence))
    raise Bounded("bounded: a fixed set (the case holds %d): %s" % (len(set(items)), evidence))


def _few_items(refusals, own):
    """Where a trial was refused for a count bound below the trial's items
    ("must contain at most 16 entries"), the generated items that bound
    leaves beside the case's own, else None: the candidates are then tried
    again at that count (the run at the cap finds the bound the same way)."""
    bounds = [int(m.replace(",", "").replace("'", "")) for message in refusals for m in BOUND.findall(message)]
    bounds = [b - own for b in bounds if 0 < b - own < TRIAL_ITEMS]
    return min(bounds) if bounds else None


def _texts_of(node, out):
    stack = [node]
    while stack:
        node = stack.pop()
        if isinstance(node, str):
            out.add(node)
        elif isinstance(node, dict):
            stack.extend(node.values())
        elif isinstance(node, list):
            stack.extend(node)
    return out


def named_file_bytes(work, doc, own_input=None):
    """The bytes of the files laid down under work that the document names by
    their path (relative to work, where the commands that read files named
    in their input take their repository root, or absolute under it), each
    once; the case's own input file, which the shape's document replaces, is
    left out. A command that reads such files holds what it read beside the
    document, so the shape's input counts them."""
    files = {}
    for folder, _, names in os.walk(work):
        for name in names:
            full = os.path.join(folder, name)
            if full != own_input and os.path.isfile(full) and not os.path.islink(full):
                files[os.path.relpath(full, work)] = full
    if not files:
        return 0
    named = set()
    for text in _texts_of(doc, set()):
        rel = os.path.relpath(text, work) if os.path.isabs(text) else os.path.normpath(text) if text else None
        if rel in files:
            named.add(rel)
    return sum(os.path.getsize(files[rel]) for rel in named)


class ShortestShape:
    """The make of one generated shape: the case laid down, the list at `path`
    filled with `count` generated items, or with as many as fill the input to
    the cap (size > 1). result_kinds: the kinds of result the chosen item
    gives (the smoke run checks them), once known."""

    def __init__(self, rc, case, doc, path):
        self.rc = rc
        self.case = case
        self.doc = doc
        self.path = path
        self.case_kind = None    # the case's own kind of result
        self.result_kinds = None  # the kinds of result the chosen candidate gives
        self.chosen = None       # the candidate the command admitted
        self.max_items = None   # the count the command bounds the list at, once found
        self.items_run = None   # the generated items of the last input made
        self.resealed = False   # whether the seals around the list are recomputed
        self.refusals = []      # the first line of each trial's standard error
        self.excluded = set()   # generated texts (or keys) left out, each refused for its content at the cap

    def _document(self, candidate, count=None, fill=None):
        if hasattr(candidate, "document"):  # an item of a snapshot composed anew (shortest_context)
            return candidate.document(self, count, fill)
        doc = _copy_along(self.doc, self.path)
        original = _at(self.doc, self.path)
        base = len(inflate.dump(self.doc))
        made = []
        # A generated text (or key) that the case has already is left out.
        key = candidate.key
        seen = {i.get(key) if key and isinstance(i, dict) else i for i in original
                if isinstance(i, str) or (key and isinstance(i, dict))}
        total = base
        # Generated texts the command refused for their content (left_out).
        excluded = getattr(self, "excluded", None)
        for item, nbytes in candidate.items():
            if count is not None and len(made) >= count:
                break
            if fill is not None and total + nbytes > fill:
                break
            if candidate.template is not None and excluded and (item[key] if key else item) in excluded:
                continue
            if candidate.template is None or (item[key] if key else item) not in seen:
                made.append(item)
                total += nbytes
        merged = list(original) + made
        # Code point order is UTF-8 byte order.
        if all(isinstance(i, str) for i in merged) and list(original) == sorted(original):
            merged.sort()
        elif key and all(isinstance(i, dict) and isinstance(i.get(key), str) for i in merged):
            if inflate.sort_key_of(original) == key or len(original) < 2 or candidate.sorted_by_key:
                merged.sort(key=lambda i: i[key])
        parent = _at(doc, self.path[:-1]) if self.path else None
        if parent is None:
            doc = merged
        else:
            parent[self.path[-1]] = merged
            if isinstance(parent, dict):
                inflate.recount(_at(self.doc, self.path[:-1]), parent)
        finish = getattr(candidate, "finish", None)  # the later passes' own step
        if finish:
            finish(doc, self.doc, self.path, made)
        if self.resealed:
            _reseal(doc, self.path)
        return doc, len(made)

    def at_count(self, folder, count):
        """The input laid down in folder with `count` generated items of the
        chosen candidate (the count the cap run made is left as it is), and
        the count made."""
        doc, made = self._document(self.choose(folder), count=count)
        return self._lay(folder, doc), made

    def generated_at(self, index):
        """The text (or key) of the item at `index` of the list in the input
        the last cap run laid down, where that item is a generated one whose
        text can be left out (a counter's, not a copy's); else None."""
        candidate = self.chosen
        if candidate is None or hasattr(candidate, "document") or candidate.template is None:
            return None
        doc, _ = self._document(candidate, count=self.max_items, fill=TARGET)
        items = _at(doc, self.path)
        if not isinstance(items, list) or not 0 <= index < len(items):
            return None
        key = candidate.key
        item = items[index]
        text = item.get(key) if key and isinstance(item, dict) else item
        return text if isinstance(text, str) and text not in self._own_texts(key) else None

    def _own_texts(self, key):
        """The texts (or keys) of the case's own items of the list."""
        return {i.get(key) if key and isinstance(i, dict) else i for i in _at(self.doc, self.path)
                if isinstance(i, str) or (key and isinstance(i, dict))}

    def generated_last(self, count):
        """The texts of the last generated item of the input with `count`
        generated items (its text or key, or a derived unit's ids), where they
        can be left out; else None."""
        candidate = self.chosen
        if candidate is not None and hasattr(candidate, "last_ids") and getattr(candidate, "per", 0) == 1:
            candidate.document(self, count=count)
            return tuple(candidate.last_ids) or None
        if candidate is None or hasattr(candidate, "document") or candidate.template is None:
            return None
        key, last = candidate.key, None
        own = self._own_texts(key)
        for item, _ in candidate.items():  # as _document walks them, without the document
            text = item[key] if key else item
            if text in self.excluded or text in own:
                continue
            last = (last[0] + 1 if last else 1), text
            if last[0] >= count:
                break
        return (last[1],) if last and last[0] == count and isinstance(last[1], str) else None

    def _lay(self, folder, doc):
        work = os.path.join(folder, "case")
        os.makedirs(work, exist_ok=True)
        inflate.lay_down(self.rc, self.case, work)
        import shortest_context
        shortest_context.lay(work, doc)  # the files a composed document's items name
        path = os.path.join(folder, "input.json")
        with open(path, "wb") as f:
            f.write(inflate.dump(doc))
        args = [a.replace("{work}", work) for a in self.case.args]
        own_input = os.path.normpath(os.path.join(work, args[self.case.input_arg]))
        args[self.case.input_arg] = path
        document = os.path.getsize(path)
        files = named_file_bytes(work, doc, own_input)
        inp = Input(args, work, document + files, ["jq", "-c", ".", path])
        inp.document_bytes, inp.file_bytes = document, files
        return inp

    def _kind(self, folder, doc):
        trial = os.path.join(folder, "trial")
        shutil.rmtree(trial, ignore_errors=True)
        os.makedirs(trial)
        try:
            inp = self._lay(trial, doc)
            result, out = inflate.run_with_output(binary(), inp.args, inp.cwd, os.path.join(trial, "input.json"))
            return inflate.result_kind(result, out), result
        finally:
            shutil.rmtree(trial, ignore_errors=True)

    def _reported(self, kind):
        """Whether a result is a report of the case's shape: exit 0 or 1 with
        the same top-level keys (or, for a page, with some output)."""
        return kind[0] in (0, 1) and len(kind) > 1 and len(self.case_kind) > 1 and kind[1] == self.case_kind[1] \
            and kind[1] not in (False, ())

    def choose(self, folder):
        """The first candidate that gives the case's own kind of result, else
        the first that gives a report of its shape (a failed record: the
        generated items name what the rest of the document does not). Where
        none does and the list lies inside a sealed record, the candidates are
        tried again with the record's seals recomputed."""
        if self.chosen is not None:
            return self.chosen
        self.case_kind, _ = self._kind(folder, self.doc)
        if self.case_kind[0] != 0:
            raise NotShaped("the case itself is not answered with exit 0")
        items = _at(self.doc, self.path)
        if self._try_candidates(folder, _candidates(items)):
            return self.chosen
        others = _other_key_candidates(items) + _hex_candidates(items)
        if others and self._try_candidates(folder, others):
            return self.chosen
        if any(path == self.path[:len(path)] and _seal_holds(_at(self.doc, path)) for path in _sealed_paths(self.doc)):
            self.resealed = True
            if self._try_candidates(folder, _candidates(items) + others):
                return self.chosen
            self.resealed = False
        if self._try_candidates(folder, _co_filled_candidates(self.doc, self.path, items) +
                                _fresh_integer_candidates(items) + _distinct_record_candidates(items) +
                                _row_candidates(items)):
            return self.chosen
        import shortest_context
        if shortest_context.choose(self, folder):
            return self.chosen
        import shortest_derived
        if shortest_derived.choose(self, folder):
            return self.chosen
        _fixed_set(self.path, items, self.refusals)
        few = _few_items(self.refusals, len(items))
        for _ in range(3):
            if not few:
                break
            tried = len(self.refusals)
            if self._try_candidates(folder, _candidates(items) + others, count=few):
                return self.chosen
            # A bound may count more than this list (two lists' entries together).
            again = _few_items(self.refusals[tried:], len(items))
            few = again if again and again < few else few // 2
        raise NotShaped("no candidate item gives a result of the case's shape")

    def _try_candidates(self, folder, candidates, count=TRIAL_ITEMS):
        reported = None
        for candidate in candidates:
            doc, made = self._document(candidate, count=count)
            if not made:
                continue
            kind, result = self._kind(folder, doc)
            lines = result.stderr_head.decode("utf-8", "replace").strip().splitlines()
            self.refusals.append(lines[0] if lines and not result.timed_out else "")
            if kind == self.case_kind:
                self.chosen, self.result_kinds = candidate, {kind}
                return True
            if reported is None and self._reported(kind):
                reported = (candidate, kind)
        if reported:
            # Fewer items may still give the case's own result.
            self.chosen, self.result_kinds = reported[0], {reported[1], self.case_kind}
            return True
        return False

    def __call__(self, folder, size):
        candidate = self.choose(folder)
        if size <= 1:
            doc, self.items_run = self._document(candidate, count=TINY_ITEMS)
        else:
            doc, self.items_run = self._document(candidate, count=self.max_items, fill=TARGET)
        return self._lay(folder, doc)


# A nested list (`parent.[].child`) stopped by its own count bound while its
# input is under this is measured with its parent filled as well: inside one
# item of its parent such a row's input is a few kilobytes, and its figure says
# nothing of memory at the cap.
MULTIPLY_BELOW = 1 << 20


def parent_of(path):
    """The path of the parent list of a nested list and the member of the
    parent's item that holds the nested list, or None for a list that no
    other list holds."""
    for at in range(len(path) - 1, -1, -1):
        if isinstance(path[at], int):
            return path[:at], path[at + 1] if at + 1 < len(path) else None
    return None


def copy_candidates(items, child_member):
    """The candidates that fill a parent list with copies of its first item
    (which holds the filled nested list): its key member counted, first with
    its other lists emptied (the nested list kept), then whole, then with its
    every other text made distinct as well."""
    first = items[0]
    if not isinstance(first, dict):
        return []
    key = _key_member(items)
    if key is None or not isinstance(first.get(key), str):
        return []
    lean = {k: ([] if isinstance(v, list) and k != child_member else v) for k, v in first.items()}
    templates = _templates(first[key])[:2]
    out = []
    for t in templates:
        if lean != first:
            out.append(_Candidate("copies of its first item, its other lists empty, %s %r" % (key, t), lean, key, t))
        out.append(_Candidate("copies of its first item, %s %r" % (key, t), first, key, t))
    out += [c for c in (_DistinctRecord(first, key, t) for t in templates[:1]) if c.others]
    return out


class _OwnChildren(_Candidate):
    """Copies of the parent's first item each of whose nested lists holds
    generated items of its own (the child's candidate continued past the
    first item's), where a nested item must be unique across the parent
    (a requirement id in every group's members)."""

    def __init__(self, label, example, key, template, child, steps):
        super().__init__(label, example, key, template)
        self.child, self.steps = child, steps  # the child's make; its list's path inside a parent item

    def items(self):
        chosen = self.child.chosen
        inner = chosen.key
        own = self.child._own_texts(inner) | self.child.excluded

        def text(item):
            return item[inner] if inner else item
        fresh = (item for item, _ in chosen.items() if text(item) not in own)
        first = _at(self.example, self.steps)
        ordered = len(first) > 1 and all(isinstance(text(i), (str, int)) for i in first) and \
            [text(i) for i in first] == sorted(text(i) for i in first)
        for _ in range(self.child.items_run):  # the first item's own
            next(fresh)
        for item, _ in super().items():
            batch = list(itertools.islice(fresh, self.child.items_run))
            if ordered:
                batch.sort(key=text)
            item = _copy_along(item, self.steps[:-1])
            _at(item, self.steps[:-1])[self.steps[-1]] = batch
            yield item, len(inflate.dump(item)) + 1


def copy_candidates(items, child_member, child=None, steps=None):
    """The candidates that fill a parent list with copies of its first item
    (which holds the filled nested list): its key member counted, first with
    its other lists emptied (the nested list kept), then whole, then with its
    every other text made distinct as well; last, with `child` (the nested
    list's make, its list at `steps` inside the item), each copy with nested
    items of its own."""
    first = items[0]
    if not isinstance(first, dict):
        return []
    # The member the list is sorted by, then its first id where that differs
    # (a list that happens to be sorted by a kind).
    keys = [_key_member(items)]
    keys += [k for k, v in first.items() if isinstance(v, str) and inflate.ID_MEMBER.search(k)][:1]
    lean = {k: ([] if isinstance(v, list) and k != child_member else v) for k, v in first.items()}
    chosen = child.chosen if child is not None else None
    out = []
    for key in dict.fromkeys(k for k in keys if k is not None and isinstance(first.get(k), str)):
        templates = _templates(first[key])[:2]
        for t in templates:
            if lean != first:
                out.append(_Candidate("copies of its first item, its other lists empty, %s %r" % (key, t), lean, key,
                                      t))
            out.append(_Candidate("copies of its first item, %s %r" % (key, t), first, key, t))
        out += [c for c in (_DistinctRecord(first, key, t) for t in templates[:1]) if c.others]
        if chosen is not None and (chosen.template is not None or chosen.distinct_ints) and \
                not hasattr(chosen, "finish"):
            for example, how in ((lean, ", its other lists empty"), (first, "")):
                if example is lean and lean == first:
                    continue
                out.append(_OwnChildren("copies of its first item%s, %s %r, each with nested items of its own" % (
                    how, key, templates[0]), example, key, templates[0], child, steps))
    return out


class MultipliedShape(ShortestShape):
    """The make of a nested list's row with its parent filled too: the
    child's document at the count its command admits (child.max_items), the
    parent list then filled with copies of its first item (copy_candidates),
    each holding that filled list, to the cap or the parent's own bound (the
    same count search). items_run counts the copies; counts() gives the row's
    "<parent items> x <child items>", the first item and its copies times the
    child's generated items."""

    def __init__(self, child):
        doc, _ = child._document(child.chosen, count=child.max_items, fill=TARGET)
        parent, self.child_member = parent_of(child.path)
        super().__init__(child.rc, child.case, doc, parent)
        self.child = child
        self.resealed = child.resealed

    def counts(self, copies=None):
        return "%d \u00d7 %d" % ((self.items_run if copies is None else copies) + 1, self.child.items_run)

    def _trial_items(self):
        # Trials stay well under the cap whatever the size of one copy.
        one = len(inflate.dump(_at(self.doc, self.path)[0])) + 1
        return max(2, min(TRIAL_ITEMS, (CAP // 4) // one))

    def choose(self, folder):
        if self.chosen is not None:
            return self.chosen
        self.case_kind, _ = self._kind(folder, self.doc)
        if self.case_kind not in (self.child.result_kinds or ()):
            raise NotShaped("the nested list at its admitted count is not answered as its own row")
        items = _at(self.doc, self.path)
        candidates = copy_candidates(items, self.child_member, self.child, self.child.path[len(self.path) + 1:])
        if not candidates:
            raise NotShaped("the parent's items have no key member to count")
        if self._try_candidates(folder, candidates, count=self._trial_items()):
            return self.chosen
        # A bound below the trial's copies, or a budget that the nested
        # lists share (members across groups): one copy, where none is named.
        few = _few_items(self.refusals, len(items)) or 1
        tried = len(self.refusals)
        if few < self._trial_items() and self._try_candidates(folder, candidates, count=few):
            return self.chosen
        # The refusal at the fewest copies tried that names a count bound,
        # else the plain copies' first, says what bounds them.
        last = [r for r in self.refusals[tried:] + self.refusals[:tried] if r]
        refused = next((r for r in last if BOUND.search(r) or NAMED_LIMIT.search(r)), last[0] if last else None)
        raise NotShaped("no copy of the parent's first item gives a result of the case's shape" +
                        (" (refused at %d copies: %s)" % (few if len(self.refusals) > tried else self._trial_items(),
                                                      refused[:120]) if refused else ""))

    def __call__(self, folder, size):
        candidate = self.choose(folder)
        if size <= 1:
            doc, self.items_run = self._document(candidate, count=1)
        else:
            doc, self.items_run = self._document(candidate, count=self.max_items, fill=TARGET)
        return self._lay(folder, doc)


def multiplied(make, nbytes):
    """The parent-filled make of a generated nested list whose own count bound
    (make.bounded_at) stopped it at an input of nbytes under MULTIPLY_BELOW,
    or None where the row is not such a list (a top-level list, one admitted
    at the cap or at no count, an item composed or derived with other files)."""
    if getattr(make, "bounded_at", None) is None or nbytes >= MULTIPLY_BELOW or parent_of(make.path) is None:
        return None
    if make.chosen is None or hasattr(make.chosen, "document"):
        return None
    return MultipliedShape(make)


def unfilled_parent(make, nbytes):
    """The note of a nested list that multiplied() passes over although its
    bound stops it small: its items are made with other records (a derived
    or composed unit), which copies of the parent would not rename."""
    if getattr(make, "bounded_at", None) is None or nbytes >= MULTIPLY_BELOW or parent_of(make.path) is None:
        return None
    if make.chosen is not None and hasattr(make.chosen, "document"):
        return "%s not filled: the items are derived or composed with the records that name them" % list_name(
            parent_of(make.path)[0])
    return None


# A row whose input is this large or larger always prints its figure: its
# growth stands well above any spread of a tiny run's peak RSS.
BOUNDED_BELOW = 1 << 20


def tiny_spread(growth):
    """The largest tiny runs' spread over the binaries measured (growth: per
    binary (growth, tiny spread, cap spread) or None), or None. The cap runs'
    spread is left out: it varies with the machine's load, and whether a row
    is named bounded must not."""
    spreads = [g[1] for g in growth if g is not None and g[1] is not None]
    return max(spreads) if spreads else None


def bounded_note(nbytes, spread, count):
    """Where a row's input is smaller than the tiny runs' spread of peak RSS
    (spread) and under BOUNDED_BELOW, the text that names it bounded in place
    of a figure the noise decides (count: the list's items, or None where no
    bound stopped it); else None."""
    if spread is None or nbytes >= spread or nbytes >= BOUNDED_BELOW:
        return None
    under = "the input stays under %d KB, below the runs' spread of %d KB" % (-(-nbytes // 1024), spread // 1024)
    return "bounded at %s items: %s" % (count, under) if count is not None else "too small to measure: " + under


def generated(root, only=None, per_command=None):
    """The generated shapes of every command, up to per_command lists each
    (the lists of the least nesting first, then the longest in their case)."""
    rc = inflate.load_cases(root)
    by_command = {}
    for case in inflate.passing_cases(root, rc):
        by_command.setdefault(case.command, []).append(case)
    out = []
    scratch = tempfile.mkdtemp(prefix="shortest-", dir="/tmp/growth" if os.path.isdir("/tmp/growth") else None)
    try:
        for command, cases in sorted(by_command.items()):
            docs = []
            for case in cases:
                folder = os.path.join(scratch, command, case.name)
                os.makedirs(folder, exist_ok=True)
                try:
                    raw = inflate.lay_down(rc, case, folder)
                    docs.append((len(raw), case, json.loads(raw.decode("utf-8", "surrogatepass"))))
                except (ValueError, OSError, UnicodeDecodeError, RecursionError):
                    continue
            docs.sort(key=lambda d: (-d[0], d[1].name))  # the largest case first: it has the most lists
            chosen = {}
            for _, case, doc in docs:
                for path, items in lists_of(doc):
                    name = list_name(path)
                    if name not in chosen:
                        chosen[name] = (case, doc, path, items)
            # A list that another names inside a wrapper ("tree.nodes" beside
            # "nodes") comes after the distinct ones.
            wrapped = {n for n in chosen if any(n != o and n.endswith("." + o) for o in chosen)}
            ranked = sorted(chosen.items(), key=lambda kv: (kv[0] in wrapped, kv[0].count("[]"), -len(kv[1][3]),
                                                            kv[0]))
            for name, (case, doc, path, items) in ranked[:per_command]:
                shape_name = "shortest/%s/%s" % (command, name)
                if only and not any(o in shape_name for o in only):
                    continue
                out.append(Shape(shape_name, command, [2], 1, ShortestShape(rc, case, doc, path),
                                 note="case " + case.name))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return out


def fixed(only=None):
    return [Shape(name, command, [2], 1, make, expect=expect) for name, command, make, expect in FIXED
            if not only or any(o in name for o in only)]


def shapes(root, only=None, per_command=None):
    return fixed(only) + generated(root, only, per_command)


# ---------------------------------------------------------------------------
# The measured run: every shape at the cap, one size, several at a time.

BOUND = re.compile(r"(?:at most|more than|exceeds|limit of|up to|maximum of|no more than)\s+([0-9][0-9,']*)")
# A bound written as a compound before "limit" ("edges exceed the 16384-edge limit").
NAMED_LIMIT = re.compile(r"\bthe\s+([0-9][0-9,']*)-[A-Za-z]+\s+limit\b")


def _bound(run, stdout_path):
    """The count a refusal names (None where it names none) and its first message."""
    text = run.stderr_head.decode("utf-8", "replace").strip()
    try:
        with open(stdout_path, "rb") as f:
            out = f.read(64 << 20)
    except OSError:
        out = b""
    message = text.splitlines()[0] if text else " ".join(inflate.first_message(out).split())
    found = [int(m.replace(",", "").replace("'", ""))
             for pattern in (BOUND, NAMED_LIMIT) for m in pattern.findall(text + " " + message)]
    return (min(found) if found else None), message


class CountSearch:
    """The largest count of generated items a command admits, where the count
    that fills the cap is refused. A count the refusal names ("at most N",
    less the case's own items) is tried first; where that is refused too (a
    budget the list shares with the document's other lists, or a bound that
    counts more than this list), the counts below it are tried at gaps that
    double (1, 2, 4, ...) until one is admitted; a count one past it is taken
    as refused where the refusal names this list. A refusal that names no
    count halves the count. Between the largest count admitted and the smallest
    refused the search bisects, to the item where the admitted input is under
    SMALL_INPUT (a run costs little), else to within 1/1024 of its count. A
    refusal at one item ends it: no count is admitted."""

    MAX_RUNS = 64

    def __init__(self, own):
        self.own = own              # the case's own items, which a bound read from a refusal counts too
        self.admitted = None        # the largest count admitted
        self.admitted_bytes = 0     # its input's bytes
        self.refused = None         # the smallest count refused
        self.from_bound = None      # the count read from a refusal, once one is tried
        self.gap = 0
        self.runs = 0
        self.cap = None             # the count the first run made (the one that fills the cap)

    def _close(self):
        tolerance = 1 if self.admitted_bytes < SMALL_INPUT else max(1, self.admitted // 1024)
        return self.admitted >= self.refused or self.refused - self.admitted <= tolerance

    def next(self, made, admitted, nbytes, bound=None, bounds_list=False):
        """After a run of `made` items (admitted or not, its input's bytes, the
        count its refusal names and whether it names it for this list), the
        count to run next, or None: the search is done, its last run the
        largest count admitted, or no count is."""
        self.runs += 1
        if self.cap is None:
            self.cap = made
        if admitted:
            if self.admitted is None or made > self.admitted:
                self.admitted, self.admitted_bytes = made, nbytes
            if self.refused is None or self._close() or self.runs >= self.MAX_RUNS:
                return None
            return (self.admitted + self.refused) // 2
        self.refused = made if self.refused is None else min(self.refused, made)
        if self.admitted is not None:
            if self._close() or self.runs >= self.MAX_RUNS:
                return self.admitted  # its input laid down again, the one measured
            return (self.admitted + self.refused) // 2
        if made <= 1 or self.runs >= self.MAX_RUNS:
            return None
        if bound is not None and 0 < bound - self.own < made:
            self.from_bound, self.gap = bound - self.own, 0
            if bounds_list:
                self.refused = self.from_bound + 1
            return self.from_bound
        if self.from_bound is not None:
            self.gap = max(1, self.gap * 2)
            return max(1, self.from_bound - self.gap)
        return max(1, made // 2)


# At most this many generated texts are left out of one row for their content.
MAX_LEFT_OUT = 8


def _refused_item(make, message):
    """The index of the item of the row's list that a refusal names by its
    path ("/scenarios/0/expectedObservations/122162",
    "...expectedObservations[122162]"), else None."""
    name = next((step for step in reversed(make.path) if isinstance(step, str)), None)
    if name is None:
        return None
    found = re.search(r"(?<![A-Za-z0-9_])%s(?:/|\[)([0-9]+)(?![0-9])" % re.escape(name), message)
    return int(found.group(1)) if found else None


def _names_list(make, message):
    """Whether a refusal names the row's list (its last member name as a word)."""
    name = next((step for step in reversed(make.path) if isinstance(step, str)), None)
    return name is not None and re.search(r"(?<![A-Za-z0-9_])%s(?![A-Za-z0-9_])" % re.escape(name), message) is not None


def _kind_of(run, stdout_path):
    try:
        size = os.path.getsize(stdout_path)
        with open(stdout_path, "rb") as f:
            out = f.read() if size < (64 << 20) else b""
    except OSError:
        out = b""
    if not out and size:
        return (run.exit_code, True)  # too large to read back: its exit code only
    return inflate.result_kind(run, out)


class Row:
    def __init__(self, shape):
        self.shape = shape
        self.nbytes = None
        self.note = ""
        self.figures = []  # per binary: (exit code, peak memory over input, CPU s, Run) or None
        self.diff = None
        self.skipped = None
        self.bounded = None  # where the input is below the runs' spread: the text printed in place of a figure


def _megabytes(nbytes):
    return "%.1f MB" % (nbytes / 1e6) if nbytes >= 100_000 else "%d bytes" % nbytes


# Below this input a row's peak memory over the process's own is measured on
# medians of the command's own peaks: the resident size of identical runs
# differs by about 0.9 MB, which is hundreds of times an input of a few
# kilobytes (a count-bounded list).
SMALL_INPUT = 4 << 20
SMALL_RUNS = 5


def _median_growth(binary_runs):
    """Per binary, from its interleaved (tiny, cap) RSS pairs: the median cap
    RSS less the median tiny RSS, the tiny runs' spread (max minus min) and
    the cap runs'."""
    out = []
    for pairs in binary_runs:
        tiny = [t for t, _ in pairs]
        cap = [c for _, c in pairs]
        out.append((statistics.median(cap) - statistics.median(tiny), max(tiny) - min(tiny), max(cap) - min(cap)))
    return out


def _slope_notes(half, cap, half_bytes, cap_bytes, counts):
    """The per-item slope of the runs at half the row's count and at its
    count, per binary: (median cap RSS - median half RSS) over the bytes
    between the two inputs, the fixed costs a row under SMALL_INPUT mixes
    into its figure left out (half, cap: per binary its runs' RSS). Where
    that growth lies within either run's spread (max minus min) the note
    says so."""
    figures, spreads = [], []
    for slot, (h, c) in enumerate(zip(half, cap)):
        grown = statistics.median(c) - statistics.median(h)
        who = "reference: " if slot else ""
        figures.append("%s%.1f times" % (who, grown / (cap_bytes - half_bytes)))
        spread = max(max(h) - min(h), max(c) - min(c))
        if abs(grown) <= spread:
            spreads.append("%sslope's growth within the runs' spread of %d KB" % (who, spread // 1024))
    return ["slope %s (%s \u2192 %s items)" % (", ".join(figures), counts[0], counts[1])] + spreads


def _spread_notes(growth):
    """The notes of the binaries whose growth lies within a spread of their
    runs: per binary (growth, tiny spread or None, cap spread or None), or
    None for a binary not measured."""
    notes = []
    for slot, figure in enumerate(growth):
        if figure is None:
            continue
        grown, tiny_spread, cap_spread = figure
        who = "reference: " if slot else ""
        if tiny_spread is not None and abs(grown) <= tiny_spread:
            notes.append("%sgrowth within the tiny run's spread of %d KB" % (who, tiny_spread // 1024))
        elif cap_spread is not None and abs(grown) <= cap_spread:
            notes.append("%sgrowth within the cap runs' spread of %d KB" % (who, cap_spread // 1024))
    return notes


def _other_refusal(message, first):
    """Whether a refusal differs from the first; a report (the text of a
    JSON result) only where it differs in more than its numbers (the items
    it counts)."""
    if message.startswith(("{", "[")) and first.startswith(("{", "[")):
        return re.sub(r"[0-9]+", "#", message) != re.sub(r"[0-9]+", "#", first)
    return message != first


def _largest_admitted(make, run_cap):
    """Runs a generated list at the largest count its command admits
    (CountSearch), run_cap() laying down and running make's input at its
    max_items (None: the count that fills the cap) and returning (input, run,
    admitted, the count its refusal names, its message). A generated text a
    refusal names by its index in the list, or the last item of a count
    refused one past the largest admitted with a message that names no count
    (a word refused for its content, named at another list that holds it, as
    a parameter named in an action), is left out and the search goes on;
    where leaving it out changes nothing, it is put back. Returns the input
    and the run measured and the row's note."""
    own = len(_at(make.doc, make.path))
    search = CountSearch(own)
    left_out, first_refusal, smallest, named, excluding, probe = [], None, None, None, True, False
    note = ""
    while True:
        inp, first, ok, bound, message = run_cap()
        made = make.items_run
        if probe:
            probe = False
            if ok or message != smallest[1]:
                # The item alone turned the count's admission into a
                # refusal: its text is refused. The search starts again.
                search, smallest, make.max_items = CountSearch(own), None, None
            else:
                make.excluded.difference_update(left_out.pop())
                excluding, make.max_items = False, search.admitted
            continue
        bounds_list = False
        if not ok:
            if first_refusal is None:
                first_refusal = message
                note = "refused at the cap (%d items): %s" % (made, message[:160])
            index = _refused_item(make, message) if excluding and len(left_out) < MAX_LEFT_OUT else None
            if index is not None and named == (index, made):
                # The same place named again with the item there before left
                # out: the refusal is of the count, not of a text.
                make.excluded.difference_update(left_out.pop())
                index, excluding = None, False
            text = make.generated_at(index) if index is not None else None
            if text is not None:
                make.excluded.add(text)
                left_out.append((text,))
                named = (index, made)
                continue
            if smallest is None or made < smallest[0]:
                smallest = (made, message, bound)
            bounds_list = bound is not None and _names_list(make, message)
        following = search.next(made, ok, inp.nbytes, bound, bounds_list)
        if following is None and excluding and len(left_out) < MAX_LEFT_OUT and search.admitted is not None \
                and smallest is not None and smallest[0] == search.admitted + 1 and smallest[2] is None \
                and _other_refusal(smallest[1], first_refusal):
            texts = make.generated_last(smallest[0])
            if texts:
                make.excluded.update(texts)
                left_out.append(texts)
                probe, make.max_items = True, smallest[0]
                continue
        if following is None:
            break
        make.max_items = following
    # The count the list's own bound stops it at (None: admitted at the cap,
    # or at no count).
    make.bounded_at = search.admitted if search.refused is not None else None
    if left_out:
        note += "; left out for their text: %s" % ", ".join(repr(t) for texts in left_out for t in texts)
    if search.admitted is None and note:
        # Refused at every count: the row measures the refusal at the cap.
        note += "; not admitted at any count tried (down to %d items)" % search.refused
        if make.items_run != search.cap:
            make.max_items = None
            inp, first, _, _, _ = run_cap()
    elif smallest is not None and _other_refusal(smallest[1], first_refusal):
        note += "; refused at %d items: %s" % (smallest[0], smallest[1][:160])
    note += "; run at %d items" % make.items_run if note else "%d items" % make.items_run
    return inp, first, note


_RUN_AT = re.compile(r"(?:^|; )(?:run at )?[0-9]+ items$")


def _without_count(note):
    """A count search's note without the count it ran at."""
    return _RUN_AT.sub("", note)


def multiplied_note(child_note, parent, parent_note):
    """The note of a row whose parent list is filled too: the child's
    refusal, how the parent was filled and its own refusal, and the count
    run as "<parent items> x <child items>"."""
    # The parent's counts are of copies: written as the row's count is.
    own = re.sub(r"(refused at (?:the cap \()?)([0-9]+) items",
                 lambda m: "%s%s items" % (m.group(1), parent.counts(int(m.group(2)))), _without_count(parent_note))
    parts = [p for p in (_without_count(child_note),
                         "%s filled with %s" % (list_name(parent.path), parent.chosen.label), own) if p]
    return "; ".join(parts) + "; run at %s items" % parent.counts()


def _list_count(make):
    """The items of a generated row's list where its own bound stopped it,
    the case's own with them ("P x C" for a parent filled too), else None."""
    if getattr(make, "bounded_at", None) is None:
        return None
    if isinstance(make, MultipliedShape):
        return make.counts()
    return len(_at(make.doc, make.path)) + make.items_run


def measure_shape(shape, binaries, work, timeout, runs=1, memory_limit=None):
    """The row of one shape: its tiny input run for the process's own memory,
    then its input at the cap (a bounded list at its bound), every peak the
    command's own (measure.run's own_peak). Where the input at the cap is
    below SMALL_INPUT, the tiny and the cap input run SMALL_RUNS times more
    each per binary, interleaved, and the figure is the median cap RSS less
    the median tiny RSS; else the largest cap RSS less the smaller of two tiny
    runs. The note says where that growth lies within the tiny or the cap
    runs' spread (the figure is then noise), and row.bounded names a row
    whose input is below the tiny runs' spread and under BOUNDED_BELOW. A
    generated nested list stopped by its own bound under MULTIPLY_BELOW is
    run again with its parent filled (MultipliedShape), which then gives the
    row's input and count."""
    row = Row(shape)
    folder = os.path.join(work, "s%d" % id(shape))
    tiny_folder = folder + ".tiny"  # kept beside the cap input for the repeated runs
    half_folder = folder + ".half"  # half the cap's count, for the per-item slope
    out_path = folder + ".out"

    def fresh():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)

    def once(binary, inp, keep=False):
        if inp.before_each:
            inp.before_each()
        return measure.run([binary] + inp.args, inp.cwd, timeout, inp.stdin_path, inp.env,
                           out_path if keep else None, memory_limit)

    try:
        fresh()
        shutil.rmtree(tiny_folder, ignore_errors=True)
        os.makedirs(tiny_folder)
        try:
            tiny = shape.make(tiny_folder, 1)
        except NotShaped as why:
            row.skipped = str(why)
            return row
        tiny_runs = [[once(b, tiny).rss for _ in range(2)] for b in binaries]
        generated = isinstance(shape.make, ShortestShape)
        make = shape.make

        def run_cap():
            fresh()
            inp = make(folder, 2)
            first = once(binaries[0], inp, keep=True)
            if not generated:
                return inp, first, True, None, None
            ok = first.timed_out or _kind_of(first, out_path) in make.result_kinds
            bound, message = (None, None) if ok else _bound(first, out_path)
            return inp, first, ok, bound, message

        if generated:
            inp, first, note = _largest_admitted(make, run_cap)
            row.note = note
            parent = multiplied(make, inp.nbytes)
            unfilled = unfilled_parent(make, inp.nbytes) if parent is None else None
            if unfilled:
                row.note += "; " + unfilled
            if parent is not None:
                # The parent filled too; its trials run beside the child's
                # input, which stays laid down where no copy is admitted.
                try:
                    parent.choose(folder)
                except NotShaped as why:
                    row.note += "; %s not filled: %s" % (list_name(parent.path), why)
                    parent = None
            if parent is not None:
                make = parent
                inp, first, parent_note = _largest_admitted(parent, run_cap)
                if parent.bounded_at is None and parent_note.startswith("refused at the cap"):
                    make = shape.make
                    inp, first, _, _, _ = run_cap()
                    row.note += "; %s not filled: no count of copies admitted (%s)" % (
                        list_name(parent.path), _without_count(parent_note)[:160])
                else:
                    row.note = multiplied_note(note, parent, parent_note)
        else:
            inp, first, _, _, _ = run_cap()
        row.nbytes = inp.nbytes
        if getattr(inp, "file_bytes", 0):
            row.note += "; input: document %s + files %s" % (_megabytes(inp.document_bytes), _megabytes(inp.file_bytes))
        results = [first] + [once(b, inp, keep=True) for b in binaries[1:]]
        # CPU: the median of `runs` runs, interleaved, where a run takes less
        # than 2 s (a longer one is measured once); peak memory: the largest.
        cpus = [[r.cpu] for r in results]
        cap_runs = [[r.rss] for r in results]
        for _ in range(runs - 1):
            for slot, b in enumerate(binaries):
                if not results[slot].timed_out and results[slot].cpu < 2.0:
                    again = once(b, inp)
                    cpus[slot].append(again.cpu)
                    cap_runs[slot].append(again.rss)
        notes = [] if measure.TIME else ["peaks with the launcher's size: no /usr/bin/time"]
        if inp.nbytes < SMALL_INPUT and not any(r.timed_out for r in results):
            # A generated list's half count runs beside the tiny and the cap
            # input, interleaved, for the per-item slope.
            half, half_count = None, None
            if generated and make.items_run >= 2:
                shutil.rmtree(half_folder, ignore_errors=True)
                os.makedirs(half_folder)
                half, half_count = make.at_count(half_folder, make.items_run // 2)
                if half.nbytes >= inp.nbytes:
                    half = None
            pairs = [[] for _ in binaries]
            halves = [[] for _ in binaries]
            for _ in range(SMALL_RUNS):
                for slot, b in enumerate(binaries):
                    small = once(b, tiny).rss
                    if half is not None:
                        halves[slot].append(once(b, half).rss)
                    pairs[slot].append((small, once(b, inp).rss))
            growth = _median_growth(pairs)
            notes.append("median of %d" % SMALL_RUNS)
            if half is not None:
                counts = (half_count, make.items_run)
                if isinstance(make, MultipliedShape):
                    counts = (make.counts(half_count), make.counts())
                notes += _slope_notes(halves, [[c for _, c in p] for p in pairs], half.nbytes, inp.nbytes, counts)
        else:
            growth = [(max(cap) - min(tiny), max(tiny) - min(tiny), max(cap) - min(cap) if len(cap) > 1 else None)
                      for tiny, cap in zip(tiny_runs, cap_runs)]
        notes += _spread_notes([None if r.timed_out else g for g, r in zip(growth, results)])
        row.bounded = bounded_note(inp.nbytes, tiny_spread([None if r.timed_out else g for g, r in zip(growth, results)]),
                                   _list_count(make) if generated else None)
        row.note = "; ".join(([row.note] if row.note else []) + notes)
        for slot, (run, cpu) in enumerate(zip(results, cpus)):
            if run.timed_out:
                row.figures.append(None)
            else:
                run.rss = max(cap_runs[slot])
                row.figures.append((run.exit_code, growth[slot][0] / max(inp.nbytes, 1), statistics.median(cpu), run))
        if len(results) == 2 and not results[0].timed_out and not results[1].timed_out:
            a, b = results
            if a.outcome() != b.outcome():
                row.diff = "exit %d/%d, stdout %s, stderr %s" % (
                    a.exit_code, b.exit_code, "same" if a.stdout_digest == b.stdout_digest else "differs",
                    "same" if a.stderr_digest == b.stderr_digest else "differs")
        return row
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(tiny_folder, ignore_errors=True)
        shutil.rmtree(half_folder, ignore_errors=True)
        if os.path.exists(out_path):
            os.remove(out_path)
