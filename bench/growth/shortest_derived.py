"""Records made consistent with the records they depend on (a pass of
shortest.py's choice of an item, after the context pass): where a list's
items must agree with other records of the document, an item with one text
counted is refused, and each family here makes whole units instead, tried in
turn. An impact input's obligation, or a proof contract's binding record, gets
its binding record id and witness route ids recomputed as the command computes
them (the digest of the canonical bytes of its identity), with what names it
where the shape's list is that (its id among the changed binding records, its
requirement among the changed ones, a coverage entry and a proof-like path
for its witness path, its routes in the first coverage entry). A requirement
source's unit is a group with new members, a profile with a group of two new
members that uses it, a parameter that the scenario's first action names and
every example gives a value, or a non-claim definition that the source names;
its ids follow a template of the case's first id, its prefix kept. A record
tied to others by its ids (a command with its route, receipts and their
obligations) is copied with every record of another list that names one of
its own ids, and in turn theirs, each id renamed alike in every copy, the
ids two records of a list share (a producer, a class) left as they are; or
copied with every id inside it renamed alike (a requirement source whose
requirements must not repeat another source's). A
list beside counts of it (a total, a count by status, a budget of them) gets
the counts computed again. For a command whose result is a list of
reports, a failed list counts as a report of the case's shape. Then, in
turn: a record's key counted with the members a second uniqueness rule reads
(its integers, its paths, or every text that holds the key); a spec tree's
node below the root with its edge, its display order after its siblings'; a
source text embedded beside an index of it, copied under a new id with its
text written anew and its digest indexed; an embedded child report written
anew by its owner command over the filled input; each co-filled list alone,
and all of them but those inside a child report; a texts list and the same
list inside an embedded source text filled alike; a table's row or a record
for a new requirement, the requirement made a member of the groups that hold
the copied one's. The count a
row names is the count of the shape's list's generated items, read off the
bytes two trial counts take and corrected until the document fits. Where no
family gives a result, a list is named bounded when the command fixes its
count ("must contain exactly two routes"), its cells (one per column of the
command's own table) or its values (a table's own column names; an
enumeration the refusal names, or a range, once a repeated item is refused
too; a prefix of an order the command fixes; records unique by a member whose
values form a fixed set; a child report's list that its owner writes at a
fixed count).
"""
import copy
import hashlib
import itertools
import json
import os
import re
import shutil

import inflate
import shortest

BINDING_DOMAIN = "tessal.compact.binding-record.v2"
ROUTE_DOMAIN = "tessal.compact.witness-route.v2"


def _flat_digest(members):
    """The digest reference of the pretty canonical bytes of a flat object of
    plain texts, members in key order (the compact proof contract's ids)."""
    text = "{\n" + ",\n".join('  "%s": "%s"' % (k, v) for k, v in members) + "\n}\n"
    return "sha256:" + hashlib.sha256(text.encode("utf-8")).hexdigest()


def binding_record_id(requirement, scenario, surface):
    return _flat_digest([("domain", BINDING_DOMAIN), ("requirementId", requirement), ("scenarioId", scenario),
                         ("surfaceId", surface)])


def witness_route_id(binding, role, selector):
    return _flat_digest([("bindingRecordId", binding), ("domain", ROUTE_DOMAIN), ("role", role),
                         ("selector", selector)])


def _texts_of(node, out):
    if isinstance(node, str):
        out.add(node)
    elif isinstance(node, dict):
        for k, v in node.items():
            out.add(k)
            _texts_of(v, out)
    elif isinstance(node, list):
        for v in node:
            _texts_of(v, out)
    return out


def _words(template, taken):
    """The template's texts that the document does not hold."""
    for text in template.texts():
        if text not in taken:
            yield text


def _sorted_again(items, key=None):
    """Whether a list of the case is sorted (so the filled one is sorted too)."""
    values = [key(i) if key else i for i in items]
    return all(isinstance(v, str) for v in values) and values == sorted(values)


def _extend(lst, new, key=None):
    sort = _sorted_again(lst, key) or len(lst) < 2
    lst.extend(new)
    if sort:
        lst.sort(key=key)


class _Derived:
    """A candidate whose document is made whole: `per` items of the shape's
    list a unit, `build(doc, units)` adds that many units to a copy."""

    per = 1
    template = None
    key = None

    def __init__(self, label):
        self.label = "derived: " + label
        self.slope = None

    def build(self, doc, units):
        raise NotImplementedError

    def _made(self, shape, units):
        # The generated texts the shape leaves out (refused for their content).
        self.left_out = getattr(shape, "excluded", None) or set()
        doc = copy.deepcopy(shape.doc)
        return doc, self.build(doc, units)

    def document(self, shape, count=None, fill=None):
        """The shape's document with `count` generated items, or with as many
        as fit in `fill` bytes (whichever is fewer)."""
        cap = None if count is None else max(1, count // self.per)
        if fill is None:
            return self._made(shape, cap)
        base = len(inflate.dump(shape.doc))
        if self.slope is None:
            sizes = [(units, len(inflate.dump(self._made(shape, units)[0]))) for units in (20, 40)]
            self.slope = max(1.0, (sizes[1][1] - sizes[0][1]) / 20)
        units = max(1, int((fill - base) / self.slope))
        good = None
        for _ in range(8):
            if cap is not None:
                units = min(units, cap)
            doc, made = self._made(shape, units)
            size = len(inflate.dump(doc))
            if size <= fill:
                good = (doc, made)
                if size > fill * 0.99 or units == cap:
                    break
                units = int(units * (fill - base) / max(1, size - base))
            else:
                units = int(units * (fill - base) / max(1, size - base)) - 1
            if units < 1 or (good and units * self.per <= good[1]):
                break
        return good if good else self._made(shape, 1)


# ---------------------------------------------------------------------------
# The impact input: obligations whose ids are digests of their identity.

IMPACT_LISTS = ("obligationCatalog", "changedBindingRecordIds", "changedRequirementIds", "changedWitnessPathCoverage",
                "routes", "proofLikePaths")


def _impact_input(doc, path):
    """The path of the impact input that holds the shape's list (the record
    with an obligation catalog), and the list's path inside it."""
    for cut in range(len(path) - 1, -1, -1):
        node = shortest._at(doc, path[:cut])
        if isinstance(node, dict) and isinstance(node.get("obligationCatalog"), list) and node["obligationCatalog"] \
                and isinstance(node.get("changedWitnessPathCoverage"), list):
            return path[:cut], path[cut:]
    return None, None


def identity_record(first, routes_member, scenario, requirement=None, selector_path=None, by_route_id=True):
    """A copy of a binding record (requirement, surface and scoped scenario,
    with its witness routes) under a new scenario (and requirement), its
    binding record id and route ids recomputed; each route's selector names
    the new scenario."""
    o = dict(first)
    if requirement:
        o["requirementId"] = requirement
    o["scenarioId"] = o["surfaceId"] + "::" + scenario
    o["bindingRecordId"] = binding_record_id(o["requirementId"], o["scenarioId"], o["surfaceId"])
    routes = []
    for r in first[routes_member]:
        r = dict(r)
        if "bindingRecordId" in r:
            r["bindingRecordId"] = o["bindingRecordId"]
        r["selector"] = (selector_path or r["selector"].split("::")[0]) + "::" + scenario
        r["witnessRouteId"] = witness_route_id(o["bindingRecordId"], r["role"], r["selector"])
        routes.append(r)
    if by_route_id:
        routes.sort(key=lambda r: r["witnessRouteId"])
    o[routes_member] = routes
    return o


IDENTITY = ("bindingRecordId", "requirementId", "scenarioId", "surfaceId")


def _routes_member(record):
    """The member of a binding record that lists its witness routes."""
    return next((k for k, v in record.items() if isinstance(v, list) and v and isinstance(v[0], dict) and
                 {"role", "selector", "witnessRouteId"} <= set(v[0])), None)


class _IdentityRecords(_Derived):
    """Binding records copied from the list's first under new scenarios,
    their ids recomputed (a proof contract's bindings)."""

    def __init__(self, path, word):
        super().__init__("binding records, scenario %r, ids recomputed" % word)
        self.path, self.word = path, word

    def build(self, doc, units):
        items = shortest._at(doc, self.path)
        first = items[0]
        member = _routes_member(first)
        by_id = all([r["witnessRouteId"] for r in i[member]] == sorted(r["witnessRouteId"] for r in i[member])
                    for i in items) and not all([r["role"] for r in i[member]] == sorted(r["role"] for r in i[member])
                                                for i in items)
        scenarios = _words(self.word, _texts_of(doc, set()))
        new = [identity_record(first, member, next(scenarios), by_route_id=by_id)
               for _ in range(units if units is not None else 1 << 62)]
        merged = list(items) + new
        # Sorted by identity (requirement, surface, scenario), unless the case's
        # records are sorted by their record id alone.
        identity = [(i["requirementId"], i["surfaceId"], i["scenarioId"]) for i in items]
        by_record_id = _sorted_again(items, key=lambda i: i["bindingRecordId"])
        if len(items) >= 2 and identity != sorted(identity) and by_record_id:
            merged.sort(key=lambda i: i["bindingRecordId"])
        else:
            merged.sort(key=lambda i: (i["requirementId"], i["surfaceId"], i["scenarioId"]))
        shortest._at(doc, self.path[:-1])[self.path[-1]] = merged
        return len(new)


def _identity_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    first = items[0] if items else None
    if not isinstance(first, dict) or not set(IDENTITY) <= set(first) or not _routes_member(first) or \
            "::" not in str(first["scenarioId"]) or _impact_input(shape.doc, shape.path)[0] is not None:
        return []
    scenario = first["scenarioId"].split("::")[-1]
    return [_IdentityRecords(shape.path, t) for t in shortest._templates(scenario)[:2]]


class _Obligations(_Derived):
    """Obligations copied from the catalog's first, with a new scenario (and,
    where the shape's list is of requirement ids, a new requirement) and
    their ids recomputed, and what the shape's list needs of each."""

    def __init__(self, at, inner, word, requirement=None, path_template=None):
        self.at, self.inner, self.word = at, inner, word
        self.requirement, self.path_template = requirement, path_template
        what = {"obligationCatalog": "obligations", "changedBindingRecordIds": "obligations and their ids",
                "changedRequirementIds": "obligations of new requirements",
                "changedWitnessPathCoverage": "obligations with a coverage entry for their path each",
                "routes": "obligations whose two routes cover the first path",
                "proofLikePaths": "obligations with a covered proof-like path each"}[inner[-1]]
        super().__init__("%s, scenario %r%s%s, ids recomputed" % (
            what, word, ", requirement %r" % requirement if requirement else "",
            ", path %r" % path_template if path_template else ""))
        self.per = 2 if inner[-1] == "routes" else 1

    def _obligation(self, first, scenario, requirement, selector_path):
        return identity_record(first, "declaredWitnessRoutes", scenario, requirement, selector_path, True)

    @staticmethod
    def _coverage_routes(o):
        return [{k: r[k] for k in ("bindingRecordId", "resolutionOrderIndex", "role", "selector", "witnessRouteId")}
                for r in o["declaredWitnessRoutes"]]

    def build(self, doc, units):
        node = shortest._at(doc, self.at)
        first = node["obligationCatalog"][0]
        taken = _texts_of(node, set())
        tail = self.inner[-1]
        scenarios = _words(self.word, taken)
        requirements = _words(self.requirement, taken) if self.requirement else None
        paths = _words(self.path_template, taken) if self.path_template else None
        coverage = node["changedWitnessPathCoverage"]
        first_path = coverage[0]["path"] if coverage else None
        # The lists that hold the first coverage path (changed and proof-like
        # paths; the ignored ones are left as they are).
        path_lists = [k for k, v in node.items()
                      if isinstance(v, list) and first_path in v and k != "ignoredProofLikePaths"]
        obligations, ids, reqs, entries, routes, new_paths = [], [], [], [], [], []
        for _ in range(units if units is not None else 1 << 62):
            scenario = next(scenarios)
            requirement = next(requirements) if requirements else None
            path = next(paths) if paths else (first_path if tail == "routes" else None)
            o = self._obligation(first, scenario, requirement, path)
            obligations.append(o)
            ids.append(o["bindingRecordId"])
            reqs.append(o["requirementId"])
            if paths:
                new_paths.append(path)
                entries.append({"path": path, "routes": self._coverage_routes(o)})
            if tail == "routes":
                routes += self._coverage_routes(o)
        node["obligationCatalog"] = list(node["obligationCatalog"]) + obligations
        if tail == "changedBindingRecordIds":
            node[tail] = list(node[tail])
            _extend(node[tail], ids)
        elif tail == "changedRequirementIds":
            node[tail] = list(node[tail])
            _extend(node[tail], reqs)
        if entries:
            node["changedWitnessPathCoverage"] = list(coverage) + entries
            node["changedWitnessPathCoverage"].sort(key=lambda c: c["path"])
            for name in path_lists:
                node[name] = list(node[name])
                _extend(node[name], new_paths)
        if tail == "routes":
            entry = dict(coverage[0])
            entry["routes"] = sorted(list(entry["routes"]) + routes, key=lambda r: r["witnessRouteId"])
            node["changedWitnessPathCoverage"] = [entry] + list(coverage[1:])
        return {"obligationCatalog": len(obligations), "changedBindingRecordIds": len(ids),
                "changedRequirementIds": len(reqs), "changedWitnessPathCoverage": len(entries),
                "routes": len(routes), "proofLikePaths": len(new_paths)}[tail]


def _impact_candidates(shape):
    at, inner = _impact_input(shape.doc, shape.path)
    if at is None or inner[-1] not in IMPACT_LISTS or (inner[-1] == "routes" and inner[0] !=
                                                       "changedWitnessPathCoverage"):
        return []
    node = shortest._at(shape.doc, at)
    first = node["obligationCatalog"][0]
    scenario = first["scenarioId"].split("::")[-1]
    words = shortest._templates(scenario)[:2]
    tail = inner[-1]
    out = []
    for word in words:
        if tail == "changedRequirementIds":
            out += [_Obligations(at, inner, word, requirement=t)
                    for t in shortest._templates(first["requirementId"])[:3]]
        elif tail in ("changedWitnessPathCoverage", "proofLikePaths"):
            example = node["changedWitnessPathCoverage"][0]["path"] if node["changedWitnessPathCoverage"] else "a"
            out += [_Obligations(at, inner, word, path_template=t) for t in shortest._templates(example)[:3]]
        else:
            out.append(_Obligations(at, inner, word))
    return out


# ---------------------------------------------------------------------------
# A requirement source: groups, profiles, parameters and definitions that the
# rest of the source uses.

def _source_at(doc, path):
    """The path of the requirement source that holds the shape's list."""
    for cut in range(len(path) - 1, -1, -1):
        node = shortest._at(doc, path[:cut])
        if isinstance(node, dict) and isinstance(node.get("groups"), list) and \
                (isinstance(node.get("scenarios"), list) or "sourceId" in node):
            return path[:cut]
    return None


def _id_templates(text):
    """Templates of an id like the case's, the ones that keep its prefix and
    suffix first (an id with a fixed form: "REQ-CART-001")."""
    out = shortest._templates(text)
    return sorted(out, key=lambda t: (not t.prefix, not t.suffix, t.overhead()))[:3]


class _SourceUnits(_Derived):
    """Units of a requirement source (see the module comment)."""

    def __init__(self, at, kind, templates, scenario=None):
        self.at, self.kind, self.templates, self.scenario = at, kind, templates, scenario
        super().__init__("%s, ids %s" % ({
            "groups": "groups of one new member each", "profiles": "profiles each used by a group of two new members",
            "parameters": "parameters the scenario's first action names, a value in every example",
            "nonClaimDefinitions": "definitions the source names"}[kind],
            ", ".join("%s %r" % kv for kv in sorted(templates.items()))))

    def build(self, doc, units):
        source = shortest._at(doc, self.at)
        taken = _texts_of(source, set()) | getattr(self, "left_out", set())
        words = {k: _words(t, taken) for k, t in self.templates.items()}
        self.last_ids = []  # the ids of the last unit made

        def draw(kind):
            text = next(words[kind])
            self.last_ids.append(text)
            return text
        count = units if units is not None else 1 << 62
        made = 0
        if self.kind in ("groups", "profiles"):
            group0 = source["groups"][0]
            member0 = group0["members"][0]
            groups, profiles = [], []
            for _ in range(count):
                self.last_ids = []
                group = dict(group0, groupId=draw("groupId"))
                # A profile is used by two members at least, a stem shared by two.
                members = 2 if self.kind == "profiles" or group0.get("statementStem") else 1
                group["members"] = [dict(member0, requirementId=draw("requirementId")) for _ in range(members)]
                if self.kind == "profiles":
                    profile = dict(source["profiles"][0], profileId=draw("profileId"))
                    profiles.append(profile)
                    group["profileId"] = profile["profileId"]
                groups.append(group)
                made += 1
            source["groups"] = list(source["groups"])
            _extend(source["groups"], groups, key=lambda g: g["groupId"])
            if profiles:
                source["profiles"] = list(source["profiles"])
                _extend(source["profiles"], profiles, key=lambda p: p["profileId"])
        elif self.kind == "parameters":
            scenario = dict(source["scenarios"][self.scenario])
            names = []
            for _ in range(count):
                self.last_ids = []
                names.append(draw("parameter"))
            made = len(names)
            scenario["parameters"] = sorted(list(scenario["parameters"]) + names)
            actions = list(scenario["actionSequence"])
            actions[0] = actions[0] + "".join("${%s}" % n for n in names)
            scenario["actionSequence"] = actions
            examples = []
            for e in scenario.get("examples", []):
                value = next(iter(e["values"].values()), "x") if e.get("values") else "x"
                values = dict(e["values"])
                values.update((n, value) for n in names)
                examples.append(dict(e, values=dict(sorted(values.items()))))
            scenario["examples"] = examples
            source["scenarios"] = list(source["scenarios"])
            source["scenarios"][self.scenario] = scenario
        else:
            definition0 = source["nonClaimDefinitions"][0]
            definitions, refs = [], []
            for _ in range(count):
                self.last_ids = []
                d = dict(definition0, nonClaimId=draw("nonClaimId"), statement=draw("statement"))
                definitions.append(d)
                refs.append(d["nonClaimId"])
            made = len(definitions)
            source["nonClaimDefinitions"] = list(source["nonClaimDefinitions"])
            _extend(source["nonClaimDefinitions"], definitions, key=lambda d: d["nonClaimId"])
            source["sourceNonClaimRefs"] = list(source.get("sourceNonClaimRefs", []))
            _extend(source["sourceNonClaimRefs"], refs)
        return made


def _source_candidates(shape):
    at = _source_at(shape.doc, shape.path)
    if at is None:
        return []
    source = shortest._at(shape.doc, at)
    inner = shape.path[len(at):]
    kind = inner[-1]
    out = []
    try:
        if kind in ("groups", "profiles") and len(inner) == 1:
            member = source["groups"][0]["members"][0]["requirementId"]
            group = source["groups"][0]["groupId"]
            for i in range(3):
                templates = {"groupId": _id_templates(group)[min(i, 2)],
                             "requirementId": _id_templates(member)[min(i, 2)]}
                if kind == "profiles":
                    if not source["profiles"]:
                        return []
                    templates["profileId"] = _id_templates(source["profiles"][0]["profileId"])[min(i, 2)]
                out.append(_SourceUnits(at, kind, templates))
        elif kind == "parameters" and inner[:1] == ("scenarios",) and len(inner) == 3:
            scenario = source["scenarios"][inner[1]]
            if not scenario.get("actionSequence"):
                return []
            out.append(_SourceUnits(at, kind, {"parameter": shortest._Template("", shortest.ALNUM, "",
                                                                                first=shortest.LOWER)}, inner[1]))
        elif kind == "nonClaimDefinitions" and len(inner) == 1 and source["nonClaimDefinitions"]:
            d = source["nonClaimDefinitions"][0]
            statement = shortest._templates(d["statement"])[-1]
            for t in _id_templates(d["nonClaimId"]):
                out.append(_SourceUnits(at, kind, {"nonClaimId": t, "statement": statement}))
    except (KeyError, IndexError, TypeError, AttributeError):
        return []
    return out


# ---------------------------------------------------------------------------
# A list of records beside counts of it: a total, a count by status, and a
# budget ("maxCustomRuleCount") the counts must stay within.

def _words_of(text):
    return re.sub(r"[^a-z0-9]", "", text.lower())


def _counts(record, field, items):
    """The integer members of `record` that name the list's field and how
    each is computed from `items` (a function of the list), where the case's
    values agree with it."""
    stem = _words_of(field).rstrip("s")
    enum_values = {v for i in items if isinstance(i, dict) for v in i.values()
                   if isinstance(v, str) and re.fullmatch(r"[a-z][a-z0-9]*(?:_[a-z0-9]+)+", v)}
    out = {}
    for member, value in record.items():
        if type(value) is not int or stem not in _words_of(member):
            continue
        if value == len(items) and not member.startswith("max"):
            out[member] = len
            continue
        for enum in sorted(enum_values, key=len, reverse=True):
            if _words_of(enum) in _words_of(member):
                def by(items, enum=enum):
                    return sum(1 for i in items if isinstance(i, dict) and enum in i.values())
                if by(items) == value:
                    out[member] = by
                break
    return out


class _Counted(shortest._Candidate):
    """A candidate whose list's counts in the record around it (a total, a
    count by status) are computed again, a budget of them raised to fit."""

    def __init__(self, base, counts):
        super().__init__("%s, counts %s computed again" % (base.label, ", ".join(sorted(counts))), base.example,
                         base.key, base.template)
        self.base, self.counts, self.sorted_by_key = base, counts, base.sorted_by_key
        self.per = 1

    def items(self):
        return self.base.items()

    def finish(self, doc, original_doc, path, made):
        record = shortest._at(doc, path[:-1])
        items = record[path[-1]]
        for member, count in self.counts.items():
            record[member] = count(items)
            for other, value in list(record.items()):
                if type(value) is int and _words_of(other) == "max" + _words_of(member) and value < record[member]:
                    record[other] = record[member]


def _counted_candidates(shape):
    if len(shape.path) < 1 or not isinstance(shape.path[-1], str):
        return []
    record = shortest._at(shape.doc, shape.path[:-1])
    items = record[shape.path[-1]]
    if not isinstance(record, dict) or not items or not isinstance(items[0], dict):
        return []
    counts = _counts(record, shape.path[-1], items)
    if not counts:
        return []
    bases = shortest._made_candidates(items)[:3] + shortest._other_key_candidates(items)
    return [_Counted(base, counts) for base in bases if base.template is not None]


def _list_report_candidates(shape):
    """For a command whose result is a list of records (an envelope of
    reports), the earlier candidates again, taking a failed list as a report
    of the case's shape (its kind names no keys)."""
    if shape.case_kind != (0,):
        return []
    items = shortest._at(shape.doc, shape.path)
    return shortest._candidates(items)[:4]


# ---------------------------------------------------------------------------
# Records tied by their ids: a command id with its route, its receipts and
# their obligations. A unit copies the list's first record and every record
# of another list that names one of its ids (and, in turn, the ids of those),
# each such id renamed alike in every copy; a list of texts that holds one of
# the ids gets the renamed one too.

CLOSURE_DEPTH = 3
ID_TEXT = re.compile(r"(?:Id|id|Ref|ref|Kind|kind)$")


def _record_lists(node, path=()):
    """(path, list) of every non-empty list of records in node."""
    if isinstance(node, dict):
        for k, v in node.items():
            yield from _record_lists(v, path + (k,))
    elif isinstance(node, list) and node:
        if all(isinstance(i, dict) for i in node):
            yield path, node
        for i, v in enumerate(node[:1]):
            yield from _record_lists(v, path + (i,))


def _ids_of(record):
    return {v for k, v in record.items() if isinstance(v, str) and v and ID_TEXT.search(k)}


class _Closure(_Derived):
    def __init__(self, origin, path, members, texts, text_lists, word):
        self.origin, self.path, self.members, self.texts = origin, path, members, texts
        self.text_lists, self.word = text_lists, word
        super().__init__("the first record and %d records that name its ids, the ids renamed (%s)" % (
            len(members), ", ".join(sorted(self.texts))[:80]))

    def _renamed(self, text, word):
        runs = list(re.finditer(r"[A-Za-z0-9]+", text))
        m = runs[-1]
        tail = word.upper() if m.group(0).isupper() else word
        return text[:m.end()] + tail + text[m.end():]

    def _copy(self, node, names):
        if isinstance(node, str):
            return names.get(node, node)
        if isinstance(node, dict):
            return {k: self._copy(v, names) for k, v in node.items()}
        if isinstance(node, list):
            return [self._copy(v, names) for v in node]
        return node

    def build(self, doc, units):
        words = self.word.texts()
        additions = {}  # list path -> new items
        made = 0
        for _ in range(units if units is not None else 1 << 62):
            word = next(words)
            names = {t: self._renamed(t, word) for t in self.texts}
            for where, index in self.members:
                additions.setdefault(where, []).append(self._copy(shortest._at(doc, where)[index], names))
            for where in self.text_lists:
                additions.setdefault(where, []).extend(names[t] for t in self.texts
                                                       if t in shortest._at(doc, where))
            made += 1
        for where, new in additions.items():
            node = doc
            for step in where[:-1]:
                node = node[step]
            items = node[where[-1]]
            key = None
            if items and isinstance(items[0], dict):
                key = next((k for k in items[0] if isinstance(items[0][k], str) and
                            _sorted_again(items, key=lambda i, k=k: i.get(k))), None)
                sort = key is not None and (len(items) > 1 or inflate.ID_MEMBER.search(key))
            else:
                sort = _sorted_again(items)
            merged = list(items) + new
            if sort:
                merged.sort(key=(lambda i: i[key]) if key else None)
            node[where[-1]] = merged
            if isinstance(node, dict):
                inflate.recount(shortest._at(self.origin, where[:-1]), node)
        return made


def _closure_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    if not items or not isinstance(items[0], dict):
        return []
    lists = [(p, l) for p, l in _record_lists(shape.doc) if p != shape.path]
    # A text two records of one list name is shared (a producer, a class):
    # it is neither followed nor renamed.
    shared = set()
    for _, records in lists + [(shape.path, items)]:
        seen = set()
        for record in records:
            values = {v for v in record.values() if isinstance(v, str)}
            shared |= values & seen
            seen |= values
    texts = _ids_of(items[0]) - shared
    members = [(shape.path, 0)]
    for _ in range(CLOSURE_DEPTH):
        grown = False
        for where, records in lists:
            if any(w == where for w, _ in members):
                continue
            for index, record in enumerate(records):
                values = {v for v in record.values() if isinstance(v, str)}
                if values & texts:
                    members.append((where, index))
                    texts |= _ids_of(record) - shared
                    grown = True
                    break
        if not grown:
            break
    if len(members) < 2:
        return []
    text_lists = [where for where, lst in shortest._lists_in(shape.doc)
                  if lst and all(isinstance(i, str) for i in lst) and set(lst) & texts]
    texts = {t for t in texts if re.search(r"[A-Za-z0-9]", t)}
    return [_Closure(shape.doc, shape.path, members, texts, text_lists,
                     shortest._Template("", shortest.ALNUM, "", first=shortest.LOWER))]


DEEP_ID = re.compile(r"(?:Id|id|Ref|ref)$")


def _deep_ids(node, out, member=None):
    """The texts that stand at id members anywhere inside node (in a list
    of ids too: "requirementIds"); a kind is a type, not an id."""
    if isinstance(node, str):
        if member and (DEEP_ID.search(member) or member.endswith("Ids")) and re.search(r"[A-Za-z0-9]", node):
            out.add(node)
    elif isinstance(node, dict):
        for k, v in node.items():
            _deep_ids(v, out, k)
    elif isinstance(node, list):
        for v in node:
            _deep_ids(v, out, member)
    return out


class _Renamed(_Derived):
    """Copies of the list's first record with every id inside it renamed
    alike (a requirement source whose requirements must not repeat another's)."""

    def __init__(self, origin, path, texts):
        super().__init__("the first record with its %d ids inside renamed" % len(texts))
        self.closure = _Closure(origin, path, [(path, 0)], texts, [],
                                shortest._Template("", shortest.ALNUM, "", first=shortest.LOWER))

    def build(self, doc, units):
        return self.closure.build(doc, units)


def _renamed_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    if not items or not isinstance(items[0], dict):
        return []
    shared = {v for i in items[1:] for v in _deep_ids(i, set())}
    texts = _deep_ids(items[0], set()) - shared
    return [_Renamed(shape.doc, shape.path, texts)] if texts else []


# ---------------------------------------------------------------------------
# Records unique by more than their key: the key counted and, in step with
# it, the members a second uniqueness rule reads (a suppression's path, line
# and class; an artifact's path beside its id; a package's directory, its
# manifest's path and its name).

PATH_MEMBER = re.compile(r"(?:Path|path)$")


def _replace_deep(node, old, new):
    if isinstance(node, str):
        return node.replace(old, new)
    if isinstance(node, dict):
        return {k: _replace_deep(v, old, new) for k, v in node.items()}
    if isinstance(node, list):
        return [_replace_deep(v, old, new) for v in node]
    return node


class _KeyAndMembers(shortest._Candidate):
    """The first record with its key counted and, by `how`: its integer
    members counted past the list's largest ("integers"); each member naming
    a path set to the key's word ("paths"); or the key's old text replaced by
    the new one wherever it stands in the record, nested records too
    ("inside")."""

    def __init__(self, items, key, template, how):
        super().__init__("record, %s %r, %s distinct too" % (key, template, {
            "integers": "its integers", "paths": "its paths", "inside": "every text holding the key"}[how]),
            items[0], key, template)
        self.how = how
        self.sorted_by_key = True
        self.ints = [k for k, v in items[0].items() if type(v) is int]
        self.start = {k: max(i.get(k) for i in items if type(i.get(k)) is int) + 1 for k in self.ints}
        self.paths = [k for k, v in items[0].items() if k != key and isinstance(v, str) and PATH_MEMBER.search(k)]

    def applies(self):
        return {"integers": self.ints, "paths": self.paths, "inside": [True]}[self.how] and True

    def items(self):
        old = self.example[self.key]
        words = self.template.texts()
        for n in itertools.count():
            text = next(words)
            if self.how == "inside":
                item = _replace_deep(self.example, old, text) if old else dict(self.example)
                item[self.key] = text
            else:
                item = dict(self.example)
                item[self.key] = text
                if self.how == "integers":
                    item.update((k, self.start[k] + n) for k in self.ints)
                else:
                    item.update((k, text[len(self.template.prefix):len(text) - len(self.template.suffix)] or text)
                                for k in self.paths)
            yield item, len(inflate.dump(item)) + 1


def _key_and_member_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    if not items or not all(isinstance(i, dict) for i in items):
        return []
    key = shortest._key_member(items)
    if key is None or not isinstance(items[0].get(key), str):
        return []
    # The list's key first; then each other id member as the key (a list
    # sorted by its owner and unique by its surface id and path).
    keys = [key] + [k for k, v in items[0].items() if k != key and isinstance(v, str) and k.endswith("Id")]
    out = []
    for member in keys:
        for how in ("integers", "paths", "inside"):
            for template in shortest._templates(items[0][member])[:2 if member == key else 1]:
                candidate = _KeyAndMembers(items, member, template, how)
                if candidate.applies():
                    out.append(candidate)
    return out


# ---------------------------------------------------------------------------
# A tree of nodes and edges: a node added below the root with its edge, its
# display order after its siblings', its source refs renamed alike.

class _TreeNodes(_Derived):
    def __init__(self, at, tail, word):
        super().__init__("nodes below the root, each with its edge, ids %r" % word)
        self.at, self.tail, self.word = at, tail, word

    def build(self, doc, units):
        tree = shortest._at(doc, self.at)
        root = tree["rootNodeId"]
        by_id = {n["nodeId"]: n for n in tree["nodes"]}
        children = [e["childNodeId"] for e in tree["edges"] if e["parentNodeId"] == root]
        model = by_id[children[0]]
        order = max(by_id[c]["displayOrder"] for c in children)
        words = _words(self.word, _texts_of(doc, set()))
        nodes, edges = [], []
        for n in range(units if units is not None else 1 << 62):
            word = next(words)
            node = dict(model, nodeId=word, displayOrder=order + 1 + n)
            node["sourceRefs"] = [dict(r, sourceRefId=r["sourceRefId"] + "." + word) for r in model["sourceRefs"]]
            nodes.append(node)
            edges.append({"parentNodeId": root, "childNodeId": word})
        tree["nodes"] = list(tree["nodes"])
        _extend(tree["nodes"], nodes, key=lambda n: n["nodeId"])
        tree["edges"] = list(tree["edges"]) + edges
        return len(nodes)


def _tree_candidates(shape):
    if not shape.path or shape.path[-1] not in ("nodes", "edges"):
        return []
    tree = shortest._at(shape.doc, shape.path[:-1])
    try:
        root = tree["rootNodeId"]
        children = [e["childNodeId"] for e in tree["edges"] if e["parentNodeId"] == root]
        model = next(n for n in tree["nodes"] if n["nodeId"] == children[0])
        if type(model["displayOrder"]) is not int or not isinstance(model["sourceRefs"], list):
            return []
    except (KeyError, IndexError, TypeError, StopIteration):
        return []
    return [_TreeNodes(shape.path[:-1], shape.path[-1], t) for t in shortest._templates(model["nodeId"])[:2]]


# ---------------------------------------------------------------------------
# Source texts embedded in the document beside an index of them: a record of
# a path and its text, and an index row that names the source's id, the path
# and the digest of the text. A unit is a copy of a source (a fragment where
# there is one) under a new id, its text written anew as the canonical pretty
# JSON it holds (its id renamed inside, its lists of records or rows that do
# not hold the id emptied, or kept), its index row with the text's digest,
# and its id added to every list of ids that holds the copied one's.

HEX64 = re.compile(r"[0-9a-f]{64}")


def _text_records(doc):
    """(path, list) of every list of records of a path and a text."""
    return [(p, l) for p, l in shortest._lists_in(doc) if l and all(
        isinstance(i, dict) and isinstance(i.get("path"), str) and isinstance(i.get("text"), str) for i in l)]


def _index_of(doc, texts):
    """The path of a list of rows that index the texts by their digest, and
    the cells of a row that hold the id, the path and the digest."""
    digests = {hashlib.sha256(inflate.utf8(r["text"])).hexdigest(): r["path"] for r in texts}
    for where, rows in shortest._lists_in(doc):
        if not rows or not all(isinstance(r, list) for r in rows):
            continue
        row = rows[0]
        cells = [i for i, c in enumerate(row) if isinstance(c, str) and HEX64.fullmatch(c) and c in digests]
        if not cells:
            continue
        digest = cells[0]
        at_path = next((i for i, c in enumerate(row) if c == digests[row[digest]]), None)
        at_id = next((i for i, c in enumerate(row) if isinstance(c, str) and i not in (digest, at_path)), None)
        if at_path is not None and at_id is not None:
            return where, at_id, at_path, digest
    return None


def _rename_values(node, names):
    if isinstance(node, str):
        return names.get(node, node)
    if isinstance(node, dict):
        return {k: _rename_values(v, names) for k, v in node.items()}
    if isinstance(node, list):
        return [_rename_values(v, names) for v in node]
    return node


def _holds(node, text):
    return text in _texts_of(node, set())


class _EmbeddedSources(_Derived):
    def __init__(self, path, texts_at, index, model, word, lean):
        super().__init__("embedded source copied from %r under ids %r, its text's digest indexed%s" % (
            model, word, ", its other rows emptied" if lean else ""))
        self.path, self.texts_at, self.index, self.model, self.word, self.lean = \
            path, texts_at, index, model, word, lean

    def build(self, doc, units):
        rows_at, at_id, at_path, at_digest = self.index
        before = len(shortest._at(doc, self.path))
        rows = shortest._at(doc, rows_at)
        texts = shortest._at(doc, self.texts_at)
        row = rows[self.model]
        old = row[at_id]
        record = next(r for r in texts if r["path"] == row[at_path])
        parsed = json.loads(record["text"])
        id_lists = [w for w, l in shortest._lists_in(doc) if w not in (rows_at, self.texts_at) and l and
                    all(isinstance(i, str) for i in l) and old in l]
        words = _words(self.word, _texts_of(doc, set()))
        folder, name = os.path.split(row[at_path])
        extension = os.path.splitext(name)[1]
        new_rows, new_texts, new_ids = [], [], []
        for _ in range(units if units is not None else 1 << 62):
            new_id = next(words)
            body = _rename_values(parsed, {old: new_id})
            if self.lean and isinstance(body, dict):
                body = {k: ([] if isinstance(v, list) and v and all(isinstance(i, (dict, list)) for i in v) and
                            not _holds(v, new_id) else v) for k, v in body.items()}
            text = json.dumps(body, indent=2, ensure_ascii=False) + "\n"
            path = os.path.join(folder, re.sub(r"[^A-Za-z0-9._-]", "_", new_id) + extension)
            new_row = list(row)
            new_row[at_id], new_row[at_path] = new_id, path
            new_row[at_digest] = hashlib.sha256(inflate.utf8(text)).hexdigest()
            new_rows.append(new_row)
            new_texts.append(dict(record, path=path, text=text))
            new_ids.append(new_id)
        _at_parent(doc, rows_at)[rows_at[-1]] = merged = list(rows)
        _extend(merged, new_rows, key=lambda r: r[at_id])
        _at_parent(doc, self.texts_at)[self.texts_at[-1]] = merged = list(texts)
        _extend(merged, new_texts, key=lambda r: r["path"])
        for where in id_lists:
            _at_parent(doc, where)[where[-1]] = merged = list(shortest._at(doc, where))
            _extend(merged, new_ids)
        # The shape's list is one of those grown, or is not filled by this unit.
        return len(shortest._at(doc, self.path)) - before


class _EmbeddedCoFilled(_Derived):
    """Texts added to a list of the document and, alike, to the same list
    inside an embedded source text (an envelope's non-claims that must equal
    its source's), the text written anew and its digest indexed again."""

    def __init__(self, path, texts_at, index, record, member, word):
        super().__init__("texts %r, added alike to %s inside the embedded source %r, its digest indexed" % (
            word, member, record))
        self.path, self.texts_at, self.index, self.record, self.member, self.word = \
            path, texts_at, index, record, member, word

    def build(self, doc, units):
        rows_at, at_id, at_path, at_digest = self.index
        items = shortest._at(doc, self.path)
        words = _words(self.word, _texts_of(doc, set()))
        new = [next(words) for _ in range(units if units is not None else 1 << 22)]
        _at_parent(doc, self.path)[self.path[-1]] = merged = list(items)
        _extend(merged, new)
        texts = list(shortest._at(doc, self.texts_at))
        record = dict(texts[self.record])
        body = json.loads(record["text"])
        body[self.member] = list(merged)
        record["text"] = json.dumps(body, indent=2, ensure_ascii=False) + "\n"
        texts[self.record] = record
        _at_parent(doc, self.texts_at)[self.texts_at[-1]] = texts
        rows = [list(r) for r in shortest._at(doc, rows_at)]
        for row in rows:
            if row[at_path] == record["path"]:
                row[at_digest] = hashlib.sha256(inflate.utf8(record["text"])).hexdigest()
        _at_parent(doc, rows_at)[rows_at[-1]] = rows
        return len(new)


def _embedded_co_filled_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    found = _text_records(shape.doc)
    if not items or not all(isinstance(i, str) for i in items) or not found:
        return []
    texts_at, texts = found[0]
    index = _index_of(shape.doc, texts)
    if index is None:
        return []
    out = []
    for number, record in enumerate(texts):
        try:
            body = json.loads(record["text"])
        except ValueError:
            continue
        if not isinstance(body, dict) or json.dumps(body, indent=2, ensure_ascii=False) + "\n" != record["text"]:
            continue
        for member, value in body.items():
            if value == list(items):
                out += [_EmbeddedCoFilled(shape.path, texts_at, index, number, member, t)
                        for t in shortest._templates(items[0])[:2]]
    return out


def _at_parent(doc, path):
    return shortest._at(doc, path[:-1])


def _embedded_source_candidates(shape):
    found = _text_records(shape.doc)
    if not found:
        return []
    texts_at, texts = found[0]
    index = _index_of(shape.doc, texts)
    if index is None:
        return []
    rows_at, at_id, at_path, _ = index
    rows = shortest._at(shape.doc, rows_at)
    try:
        for r in texts:
            json.loads(r["text"])
    except ValueError:
        return []
    # A fragment's text is the smallest to copy where the index names one.
    model = next((i for i, r in enumerate(rows) if any(isinstance(c, str) and "fragment" in c for c in r)),
                 len(rows) - 1)
    if not isinstance(rows[model][at_id], str):
        return []
    out = []
    for lean in (True, False):
        for template in _id_templates(rows[model][at_id])[:2]:
            out.append(_EmbeddedSources(shape.path, texts_at, index, model, template, lean))
    return out


# ---------------------------------------------------------------------------
# A child report embedded in a bundle beside the input its owner command was
# given (a receipt admission's report with its receipts and non-claims): the
# bundle runs the owner again and refuses a recorded report that differs. A
# list of the child's input is filled as the earlier passes fill it, and the
# report, its exit code and its failures are written anew by running the
# owner command of the binary under measure on the rebuilt input. A list of
# the report itself grows with the input list that makes it grow; one that
# grows with none is fixed by the owner.

# report kind -> (owner command, the owner's input made from the child)
OWNERS = {
    "tessal.proof-receipt-admission": ("proof-receipt-admission", lambda child: {
        "schemaVersion": 1, "receiptSetId": child["report"]["reportId"], "receipts": child["receipts"],
        "nonClaims": child["nonClaims"]}),
}


def _child_at(doc, path):
    """The path of the embedded child report record that holds path, or None."""
    for cut in range(len(path) - 1, -1, -1):
        node = shortest._at(doc, path[:cut])
        if isinstance(node, dict) and isinstance(node.get("report"), dict) and "exitCode" in node and \
                node["report"].get("reportKind") in OWNERS:
            return path[:cut]
    return None


def _owner_run(child):
    """(report, exit code) of the child's owner command over its rebuilt input."""
    command, make = OWNERS[child["report"]["reportKind"]]
    folder = shortest.tempfile.mkdtemp(prefix="owner-", dir="/tmp/growth" if os.path.isdir("/tmp/growth") else None)
    path = os.path.join(folder, "owner-input.json")
    try:
        with open(path, "wb") as f:
            f.write(inflate.dump(make(child)))
        result, out = inflate.run_with_output(shortest.binary(), [command, "--input", path], folder, path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    try:
        return json.loads(out), result.exit_code
    except ValueError:
        return None, result.exit_code


def _reseal_child(doc, at):
    child = shortest._at(doc, at)
    report, code = _owner_run(child)
    if report is None:
        return False
    child = dict(child, report=report, exitCode=code)
    child["failures"] = next((d.get("value") for d in report.get("diagnostics", [])
                              if isinstance(d, dict) and d.get("key") == "failures"), child.get("failures"))
    _at_parent(doc, at)[at[-1]] = child
    return True


class _OwnerResealed(shortest._Candidate):
    """An earlier pass's candidate with the child report around the list
    written anew by its owner."""

    def __init__(self, base, at):
        super().__init__("%s, the child report run again by its owner" % base.label, base.example, base.key,
                         base.template, base.distinct_ints)
        self.base, self.at = base, at
        self.sorted_by_key = base.sorted_by_key

    factor = None  # the document's growth with the report written anew over its growth without

    def items(self):
        for item, nbytes in self.base.items():
            yield item, int(nbytes * (self.factor or 1.0)) + 1

    def weigh(self, shape):
        """Sets the factor from the base candidate's trial document, the
        report written anew and not."""
        base = len(inflate.dump(shape.doc))
        plain, made = shape._document(self.base, count=shortest.TRIAL_ITEMS)
        if not made:
            return
        grown = len(inflate.dump(plain)) - base
        if _reseal_child(plain, self.at) and grown > 0:
            self.factor = max(1.0, (len(inflate.dump(plain)) - base) / grown)

    def finish(self, doc, original_doc, path, made):
        finish = getattr(self.base, "finish", None)
        if finish:
            finish(doc, original_doc, path, made)
        _reseal_child(doc, self.at)


class _ReportGrown(_Derived):
    """Items of the child's input list `fill` (its first candidate's), the
    report written anew; counts the growth of the shape's list in the report."""

    def __init__(self, path, at, fill, base):
        super().__init__("%s in %s, the child report run again by its owner" % (base.label, shortest._where(fill)))
        self.path, self.at, self.fill, self.base = path, at, fill, base

    def build(self, doc, units):
        before = len(shortest._at(doc, self.path))
        items = shortest._at(doc, self.fill)
        seen = {shortest._at(doc, self.fill + (0,))[self.base.key] if self.base.key else None} | \
            {i if isinstance(i, str) else None for i in items}
        new = []
        for item, _ in self.base.items():
            if units is not None and len(new) >= units:
                break
            if units is None and len(new) >= 1 << 22:
                break
            text = item[self.base.key] if self.base.key else item
            if text not in seen:
                new.append(item)
        _at_parent(doc, self.fill)[self.fill[-1]] = merged = list(items)
        _extend(merged, new, key=(lambda i: i[self.base.key]) if self.base.key else None)
        if not _reseal_child(doc, self.at):
            return 0
        return len(shortest._at(doc, self.path)) - before


def _owner_candidates(shape):
    at = _child_at(shape.doc, shape.path)
    if at is None:
        return []
    child = shortest._at(shape.doc, at)
    report, code = _owner_run(child)
    if report != child["report"] or code != child["exitCode"]:
        return []  # the recorded report is not the owner's: nothing to write anew
    inner = shape.path[len(at):]
    if inner[0] != "report":
        items = shortest._at(shape.doc, shape.path)
        bases = shortest._candidates(items)[:4] + shortest._other_key_candidates(items)[:4]
        out = [_OwnerResealed(base, at) for base in bases]
        for candidate in out:
            candidate.weigh(shape)
        return out
    out = []
    for member in ("nonClaims", "receipts"):
        items = child.get(member)
        if isinstance(items, list) and items:
            base = next((c for c in shortest._candidates(items) if c.template is not None), None)
            if base is not None:
                out.append(_ReportGrown(shape.path, at, at + (member,), base))
    return out


def _fixed_report_list(shape, folder):
    """Raises Bounded for a list of an embedded child report that grew with
    none of the owner's input lists filled (each trial's report was written by
    the owner): the owner writes it at a fixed count."""
    at = _child_at(shape.doc, shape.path)
    if at is None or shape.path[len(at)] != "report":
        return
    tried = _owner_candidates(shape)
    for candidate in tried:
        doc = copy.deepcopy(shape.doc)
        if candidate.build(doc, shortest.TRIAL_ITEMS) != 0 or \
                len(shortest._at(doc, candidate.fill)) == len(shortest._at(shape.doc, candidate.fill)):
            return
    if not tried:
        return
    raise shortest.Bounded("bounded: the owner command writes the child report's %s at %d entries whatever its "
                           "input (its input lists filled, the report written anew)" % (
                               shortest.list_name(shape.path[len(at):]), len(shortest._at(shape.doc, shape.path))))


# ---------------------------------------------------------------------------
# Co-filled lists one at a time for every candidate: the earlier pass tries
# each list that holds the first item's text alone for the two shortest
# candidates only, and those may be refused for what they leave out (a record
# with its own lists emptied). A witness command named by a binding's command
# ids, whose id also stands among the parallel groups that must stay one.

def _bases_with_targets(shape, items):
    """Each made candidate of the list's items with the other lists that hold
    its first item's text."""
    for base in shortest._made_candidates(items) + shortest._other_key_candidates(items):
        if base.template is None:
            continue
        text = base.example[base.key] if base.key is not None else base.example
        yield base, shortest._co_targets(shape.doc, shape.path, text)


def _co_filled_alone_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    if not items:
        return []
    out = []
    for base, targets in _bases_with_targets(shape, items):
        if len(targets) > 1:
            out += [shortest._CoFilled(base, [target]) for target in targets]
    return out[:16]


def _co_filled_outside_children_candidates(shape):
    """The co-filled candidates with the lists inside an embedded child report
    left out (its receipts name an environment class too, and its report is
    its owner's to write)."""
    items = shortest._at(shape.doc, shape.path)
    if not items or _child_at(shape.doc, shape.path) is not None:
        return []
    out = []
    for base, targets in _bases_with_targets(shape, items):
        kept = [t for t in targets if _child_at(shape.doc, t.path + (0,)) is None]
        if kept and len(kept) < len(targets):
            out.append(shortest._CoFilled(base, kept))
    return out[:8]


# ---------------------------------------------------------------------------
# A table's row that names a requirement in its first cell, where the
# requirement must be owned by a requirement source beside the table: a row
# for a new requirement, the requirement added as a member of the group that
# holds the copied row's.

class _OwnedRows(_Derived):
    def __init__(self, path, group_at, member, template):
        super().__init__("rows of new requirements %r, each a member of the group of %r" % (template, member))
        self.path, self.group_at, self.member, self.template = path, group_at, member, template

    def build(self, doc, units):
        rows = shortest._at(doc, self.path)
        group = shortest._at(doc, self.group_at)
        row = next(r for r in rows if r[0] == self.member)
        model = next(m for m in group["members"] if m["requirementId"] == self.member)
        words = _words(self.template, _texts_of(doc, set()))
        new_rows, members = [], []
        for _ in range(units if units is not None else 1 << 62):
            requirement = next(words)
            new_rows.append([requirement] + list(row[1:]))
            members.append(dict(model, requirementId=requirement))
        _at_parent(doc, self.path)[self.path[-1]] = merged = list(rows)
        _extend(merged, new_rows, key=lambda r: r[0])
        _at_parent(doc, self.group_at)[self.group_at[-1]] = group = dict(group)
        group["members"] = list(group["members"])
        _extend(group["members"], members, key=lambda m: m["requirementId"])
        return len(new_rows)


def _owned_row_candidates(shape):
    rows = shortest._at(shape.doc, shape.path)
    if not rows or not all(isinstance(r, list) and r and isinstance(r[0], str) for r in rows):
        return []
    owners = {}
    for where, groups in shortest._lists_in(shape.doc):
        if where and where[-1] == "groups" and all(isinstance(g, dict) for g in groups):
            for index, g in enumerate(groups):
                for m in g.get("members", []) if isinstance(g.get("members"), list) else []:
                    if isinstance(m, dict) and isinstance(m.get("requirementId"), str):
                        owners.setdefault(m["requirementId"], where + (index,))
    owned = [r[0] for r in rows if r[0] in owners]
    if not owned:
        return []
    member = owned[-1]
    return [_OwnedRows(shape.path, owners[member], member, t) for t in _id_templates(member)[:2]]


class _OwnedRecords(_Derived):
    """Records of the list for new requirements (a candidate update), its key
    counted too, each requirement added as a member of every group that holds
    the copied record's (the current source's and the candidate's)."""

    def __init__(self, path, groups, model, key, template):
        super().__init__("records of new requirements %r, %s counted, each a member of %d groups" % (
            template, key, len(groups)))
        self.path, self.groups, self.model, self.key, self.template = path, groups, model, key, template

    def build(self, doc, units):
        items = shortest._at(doc, self.path)
        record = items[self.model]
        old = record["requirementId"]
        taken = _texts_of(doc, set())
        words = _words(self.template, taken)
        # The key takes the requirement's word in its own place (its last run),
        # so that the list sorted by either is sorted by both.
        runs = list(re.finditer(r"[A-Za-z0-9]+", record[self.key])) if self.key else []
        t = self.template
        made, members = [], []
        for _ in range(units if units is not None else 1 << 62):
            requirement = next(words)
            copy_ = dict(record, requirementId=requirement)
            if runs:
                word = requirement[len(t.prefix):len(requirement) - len(t.suffix)]
                word = word.upper() if runs[-1].group(0).isupper() else word.lower()
                copy_[self.key] = record[self.key][:runs[-1].start()] + word + record[self.key][runs[-1].end():]
            if copy_.get(self.key) in taken:
                continue
            made.append(copy_)
        for at in self.groups:
            group = dict(shortest._at(doc, at))
            model = next(m for m in group["members"] if m["requirementId"] == old)
            group["members"] = list(group["members"])
            _extend(group["members"], [dict(model, requirementId=r["requirementId"]) for r in made],
                    key=lambda m: m["requirementId"])
            _at_parent(doc, at)[at[-1]] = group
        _at_parent(doc, self.path)[self.path[-1]] = merged = list(items)
        _extend(merged, made, key=(lambda i: i[self.key]) if self.key else (lambda i: i["requirementId"]))
        return len(made)


def _owned_record_candidates(shape):
    items = shortest._at(shape.doc, shape.path)
    if not items or not all(isinstance(i, dict) and isinstance(i.get("requirementId"), str) for i in items):
        return []
    holders = {}
    for where, groups in shortest._lists_in(shape.doc):
        if where and where[-1] == "groups" and all(isinstance(g, dict) for g in groups):
            for index, g in enumerate(groups):
                for m in g.get("members", []) if isinstance(g.get("members"), list) else []:
                    if isinstance(m, dict) and isinstance(m.get("requirementId"), str):
                        holders.setdefault(m["requirementId"], []).append(where + (index,))
    model = next((i for i, r in enumerate(items) if r["requirementId"] in holders), None)
    if model is None:
        return []
    key = shortest._key_member(items)
    key = key if key != "requirementId" and isinstance(items[model].get(key), str) else None
    requirement = items[model]["requirementId"]
    return [_OwnedRecords(shape.path, holders[requirement], model, key, t) for t in _id_templates(requirement)[:2]]


# ---------------------------------------------------------------------------

FAMILIES = (_impact_candidates, _identity_candidates, _source_candidates, _counted_candidates,
            _closure_candidates, _renamed_candidates, _list_report_candidates, _key_and_member_candidates,
            _tree_candidates, _embedded_source_candidates, _owner_candidates, _co_filled_alone_candidates,
            _embedded_co_filled_candidates, _co_filled_outside_children_candidates,
            _owned_row_candidates, _owned_record_candidates)
EXACTLY = re.compile(r"(\w+) must contain exactly (\w+)")


ROW_LAYOUT = re.compile(r"row #\d+ must use (?:the admitted compact row layout|source_columns|sourceColumns)$")
COLUMNS = re.compile(r"(?i)columns (?:drift|contains unknown projection column)")


def _exact_count(shape):
    """Raises Bounded where the command refused the trials for a count it
    fixes: a refusal that names the shape's field ("declaredWitnessRoutes
    must contain exactly two routes"); a row of a table, whose cells are one
    per column of the command's own table ("row #1 must use the admitted
    compact row layout"); a list of column names, which must be the
    command's own columns ("bindingColumns drift", "surface_columns contains
    unknown projection column(s)"). The shortest candidate's trial (the
    list with new items, nothing else changed) must have been refused so: the
    command checks a row's length and a column list before anything else of
    them."""
    field = next((step for step in reversed(shape.path) if isinstance(step, str)), None)
    refusals = [m for m in shape.refusals if m]
    if not refusals:
        return
    for message in refusals:
        m = EXACTLY.search(message)
        if m and m.group(1) == field:
            raise shortest.Bounded("bounded: the command fixes the count (%r)" % message[:120])
    own = len(shortest._at(shape.doc, shape.path))
    if isinstance(shape.path[-1], int) and ROW_LAYOUT.search(refusals[0]):
        raise shortest.Bounded("bounded: a row holds exactly its %d cells, one per column (%r)" %
                               (own, refusals[0][:100]))
    if field and field.lower().endswith("columns") and COLUMNS.search(refusals[0]):
        raise shortest.Bounded("bounded: the names of the command's own columns, each once (the case holds %d; %r)" %
                               (own, refusals[0][:100]))


def _one_of(shape, folder):
    """Raises Bounded where the shortest candidate's refusal names the values
    the shape's field admits ("allowedReceiptStatuses must be one of: ...")
    and the case's own items are among them, and a trial with the first item
    repeated is refused as a duplicate: the list holds distinct values of that
    set."""
    field = next((step for step in reversed(shape.path) if isinstance(step, str)), None)
    refusals = [m for m in shape.refusals if m]
    items = shortest._at(shape.doc, shape.path)
    if not refusals or field is None or not items or not all(isinstance(i, str) for i in items):
        return
    named = shortest.ONE_OF.search(refusals[0])
    if not named or _words_of(field).rstrip("s") not in _words_of(refusals[0][:named.start()]):
        return
    allowed = [v.strip() for v in named.group(1).split(",")]
    if not set(items) <= set(allowed):
        return
    doc = shortest._copy_along(shape.doc, shape.path)
    shortest._at(doc, shape.path[:-1])[shape.path[-1]] = list(items) + [items[0]]
    kind, result = shape._kind(folder, doc)
    lines = result.stderr_head.decode("utf-8", "replace").strip().splitlines()
    if kind[0] != 0 and lines and shortest.DUPLICATE.search(lines[0]):
        raise shortest.Bounded("bounded: at most %d distinct items (a fixed set): new values (%r), a copy (%r)" %
                               (len(allowed), refusals[0][:100], lines[0][:80]))


BETWEEN = re.compile(r"between (-?[0-9]+) and (-?[0-9]+)")


def _trial_refusal(shape, folder, items):
    doc = shortest._copy_along(shape.doc, shape.path)
    shortest._at(doc, shape.path[:-1])[shape.path[-1]] = items
    kind, result = shape._kind(folder, doc)
    lines = result.stderr_head.decode("utf-8", "replace").strip().splitlines()
    return lines[0] if kind[0] != 0 and lines else ""


def _integer_range(shape, folder):
    """Raises Bounded for a list of integers where a value past the case's
    is refused as outside a range ("exit codes between 0 and 255") and a
    repeated one as a duplicate: the list holds distinct values of the range."""
    items = shortest._at(shape.doc, shape.path)
    if not items or not all(type(i) is int for i in items) or not isinstance(shape.path[-1], str):
        return
    outside = _trial_refusal(shape, folder, sorted(items) + [max(items) + (1 << 20)])
    m = BETWEEN.search(outside)
    if not m:
        return
    copy_ = _trial_refusal(shape, folder, sorted(items + [items[0]]))
    if shortest.DUPLICATE.search(copy_):
        low, high = int(m.group(1)), int(m.group(2))
        raise shortest.Bounded("bounded: at most %d distinct items (a range): %r, a copy: %r" %
                               (high - low + 1, outside[:100], copy_[:80]))


PREFIX = re.compile(r"(\w+) must be an? (?:[\w ]+ )?prefix")


def _fixed_prefix(shape):
    """Raises Bounded where every trial was refused because the shape's list
    must be a prefix of a fixed order ("completedStageIds must be a stage
    prefix"): its count is at most that order's length."""
    field = next((step for step in reversed(shape.path) if isinstance(step, str)), None)
    refusals = [m for m in shape.refusals if m]
    if not refusals or len(refusals) < len(shape.refusals):
        return
    matches = [PREFIX.search(m) for m in refusals]
    if field and all(m and m.group(1) == field for m in matches):
        raise shortest.Bounded("bounded: a prefix of an order the command fixes (the case holds %d); every "
                               "candidate is refused (%r)" % (len(shortest._at(shape.doc, shape.path)),
                                                               refusals[0][:100]))


REFUSAL_MEMBER = re.compile(r"(?i)(description|message|reason)$")


def _refusal_of(shape, folder, doc):
    """The first line of a trial's standard error, else the first message of
    the result it wrote (an agent envelope's blocked precondition), or "" where
    it was admitted."""
    trial = os.path.join(folder, "refusal")
    shutil.rmtree(trial, ignore_errors=True)
    os.makedirs(trial)
    try:
        inp = shape._lay(trial, doc)
        result, out = inflate.run_with_output(shortest.binary(), inp.args, inp.cwd, os.path.join(trial, "input.json"))
    finally:
        shutil.rmtree(trial, ignore_errors=True)
    if result.exit_code == 0:
        return ""
    lines = result.stderr_head.decode("utf-8", "replace").strip().splitlines()
    if lines:
        return lines[0]
    try:
        stack = [json.loads(out)]
    except ValueError:
        return ""
    # A description names the failure; a reason may be a code ("blocked_precondition").
    found = {}
    while stack:
        node = stack.pop(0)
        if isinstance(node, dict):
            for key, value in node.items():
                m = REFUSAL_MEMBER.search(key)
                if m and isinstance(value, str):
                    found.setdefault(m.group(1).lower(), value)
            stack.extend(node.values())
        elif isinstance(node, list):
            stack.extend(node)
    return next((found[k] for k in ("description", "message", "reason") if k in found), "")


def _other_texts_new(record, member, word):
    """A copy of record with every text member but `member` made new (its last
    run of letters or digits followed by `word`)."""
    out = dict(record)
    for k, v in record.items():
        if k != member and isinstance(v, str):
            runs = list(re.finditer(r"[A-Za-z0-9]+", v))
            out[k] = v[:runs[-1].end()] + word + v[runs[-1].end():] if runs else v + word
    return out


def _enumerated_member(shape, folder):
    """Raises Bounded for a list of records unique by a member whose values
    form a fixed set: a record with a new value there is refused as outside
    the set ("inputKind must be one of: ..."), and a copy of a case's record
    with every other text new is refused as a repeat of that member ("input
    kinds must be sorted and unique"). The count is at most the set's size
    (where the refusal names the set whole)."""
    items = shortest._at(shape.doc, shape.path)
    if not items or not all(isinstance(i, dict) for i in items):
        return
    first = items[0]
    for member, value in first.items():
        if not isinstance(value, str) or not all(isinstance(i.get(member), str) for i in items):
            continue
        doc = shortest._copy_along(shape.doc, shape.path)
        outside = _refusal_of(shape, folder, _with_items(doc, shape.path, list(items) + [
            _other_texts_new(dict(first, **{member: "zz" + value}), member, "zz")]))
        named = shortest.ONE_OF.search(outside) or re.search(r"must be one of\s+(.+)$", outside)
        if not named or not _words_of(outside[:named.start()]).endswith(_words_of(member)):
            continue
        doc = shortest._copy_along(shape.doc, shape.path)
        repeated = _refusal_of(shape, folder, _with_items(doc, shape.path, list(items) + [
            _other_texts_new(first, member, "zz")]))
        if not shortest.DUPLICATE.search(repeated) or _words_of(member).rstrip("s") not in _words_of(repeated):
            continue
        cut = "truncated" in named.group(1) or "..." in named.group(1)
        allowed = [v.strip() for v in named.group(1).split(",")]
        if cut:
            bound = "one item per value of %s, a fixed set the refusal names in part" % member
        else:
            bound = "at most %d items, one per value of %s (a fixed set)" % (len(allowed), member)
        raise shortest.Bounded("bounded: %s: a new value (%r), a repeated one (%r)" % (
            bound, outside[:100], repeated[:80]))


def _with_items(doc, path, items):
    shortest._at(doc, path[:-1])[path[-1]] = items
    return doc


def choose(shape, folder):
    """Sets the shape's chosen item to a derived one where a family's unit
    gives the case's kind of result (or a report of its shape); returns
    whether one was found."""
    for family in FAMILIES:
        reported = None
        for candidate in family(shape):
            doc, made = shape._document(candidate, count=shortest.TRIAL_ITEMS)
            if not made:
                continue
            kind, result = shape._kind(folder, doc)
            lines = result.stderr_head.decode("utf-8", "replace").strip().splitlines()
            # Kept apart from the shape's own refusals, which tell a fixed set.
            shape.derived_refusals = getattr(shape, "derived_refusals", []) + [
                "%s: %s" % (candidate.label, lines[0] if lines else str(kind)[:160])]
            if kind == shape.case_kind:
                shape.chosen, shape.result_kinds = candidate, {kind}
                return True
            if reported is None and (shape._reported(kind) or (family is _list_report_candidates and kind == (1,))):
                reported = (candidate, kind)
        if reported:
            shape.chosen, shape.result_kinds = reported[0], {reported[1], shape.case_kind}
            return True
    _exact_count(shape)
    _one_of(shape, folder)
    _integer_range(shape, folder)
    _fixed_prefix(shape)
    _enumerated_member(shape, folder)
    _fixed_report_list(shape, folder)
    return False
