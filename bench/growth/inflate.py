"""Inflated end-to-end shapes: the input of a passing end-to-end case grown to a
union of k renamed copies.

Copy 0 is the case's own document. Copy j renames every identifier-like text
that stands inside a list (ids, names, paths, and optionally free text), the same
way wherever it occurs, so references between a copy's records stay whole;
texts that also stand outside every list (the document's own id, a selected
owner) are shared by all copies and keep their references to them whole. The
copies' lists are concatenated, then de-duplicated and re-sorted wherever the
case's own list was unique or sorted, so the union is admitted as the case was.

A shape is kept when the document at k=1 and k=2 gives the same exit code and
the same kind of result (top-level keys and enumerated values) as the case, and
k=2 is larger than the case; several renaming variants are tried in turn. The
commands for which no variant holds are printed with the reason.
"""
import json
import os
import re
import shutil
import sys

import measure
from shapes import Input, Shape

HERE = os.path.dirname(os.path.abspath(__file__))

# The sizes of an inflated shape: the largest k brings the input to about this
# many bytes (at scale 1).
TARGET_BYTES = 1_500_000
MAX_CASES_PER_COMMAND = 4
MAX_COPIED_FILES = 50

ENUM = re.compile(r"^[a-z][a-z0-9_\-]*$")
NUMBERISH = re.compile(r"^[v^~<>=]*\d+([.\-:+TZ]\d*)*[A-Za-z0-9.\-+]*$")
DIGEST = re.compile(r"^(sha256:)?[0-9a-f]{32,}$")
CONSTANT = re.compile(r"^[A-Z][A-Z0-9_]*$")
FILE_EXT = re.compile(r"^([^.]+)(\.[a-z]{1,5})$")
# Members whose texts are enumerated values or encoded bytes, never renamed.
CLOSED_KEY = re.compile(r"(?i)(kind|kinds|class|classes|polic(y|ies)|status|state|mode|type|phase|role|decision|"
                        r"outcome|result|severity|level|action|format|category|scope|authority|verdict|effect|"
                        r"base64|sha256|digest|hash|encoding|version|algorithm)$")

# Renaming variants, tried in order until one keeps the case's result.
#  mode:  where the copy mark goes: "tail" (a folder before a path's last
#         segment, before a file name's extension, else at the end), "prefix"
#         (a folder after a path's first segment, else at the start of the text
#         after the first dot: ids scoped under another id stay scoped), or
#         "end" (at the very end)
#  words: also rename lower-case words (not under a member that names a kind)
#  text:  also rename free text (texts with spaces)
#  globs: also rename patterns (texts with * or ?)
#  maps:  rename the identifier keys of objects outside lists and merge them
#  ranks: spread integer ranks and orders (members named rank, order, index,
#         position) as rank * stride + j, so the copies of one record sit
#         together and the records keep their order
#  oneid: keep one record per id in a list whose records have unique ids (a
#         shared record, such as a tree's root, then stays one)
def _variant(mode, words=False, text=False, globs=True, maps=False, ranks=False, oneid=False):
    return dict(mode=mode, words=words, text=text, globs=globs, maps=maps, ranks=ranks, oneid=oneid)


VARIANTS = [
    _variant("tail"),
    _variant("prefix"),
    _variant("tail", words=True),
    _variant("prefix", words=True),
    _variant("tail", text=True),
    _variant("prefix", words=True, text=True),
    _variant("tail", globs=False),
    _variant("prefix", maps=True),
    _variant("tail", words=True, text=True, maps=True),
    _variant("end"),
    _variant("tail", ranks=True),
    _variant("prefix", words=True, ranks=True),
    _variant("tail", oneid=True),
    _variant("tail", ranks=True, oneid=True),
    _variant("prefix", words=True, ranks=True, oneid=True),
]
RANK_KEY = re.compile(r"(?i)(rank|order|index|position)$")
RANK_STRIDE = 100_000


def all_texts(node, found):
    if isinstance(node, dict):
        for value in node.values():
            all_texts(value, found)
    elif isinstance(node, list):
        for value in node:
            all_texts(value, found)
    elif isinstance(node, str):
        found.add(node)


def shared_texts(doc):
    """The texts all copies share: those that stand somewhere outside every list,
    and every text of a record whose id (the member its list is sorted by) is
    one of those: the tree's root node stays one, and the copies hang under it."""
    found = set()

    def outside(node):
        if isinstance(node, dict):
            for value in node.values():
                outside(value)
        elif isinstance(node, str):
            found.add(node)

    def records(node):
        if isinstance(node, dict):
            for value in node.values():
                records(value)
        elif isinstance(node, list):
            key = sort_key_of(node)
            for item in node:
                if key and re.search(r"(Id|id)$", key) and isinstance(item.get(key), str) and item[key] in found:
                    all_texts(item, found)
                else:
                    records(item)

    outside(doc)
    for _ in range(2):
        records(doc)
    return found


def renameable(text, key, shared, variant):
    if not any(c.isalnum() for c in text):
        return False  # ".", "/", "-": names of no record
    if not text or text in shared or DIGEST.match(text) or NUMBERISH.match(text) or "://" in text:
        return False
    if CONSTANT.match(text):
        return False  # environment variable names and other constants
    if key is not None and CLOSED_KEY.search(key):
        return False
    if ENUM.match(text) and not variant["words"]:
        return False
    if ("*" in text or "?" in text) and not variant["globs"]:
        return False
    if any(c.isspace() for c in text):
        return variant["text"]
    return True


def renamed(text, j, variant):
    mark = "c%05d" % j
    mode = variant["mode"]
    if any(c.isspace() for c in text):
        return "%s %s" % (text, mark)
    if "/" in text.strip("/") and mode != "end":
        lead = "/" if text.startswith("/") else ""
        trailing = "/" if text.endswith("/") else ""
        segments = text.strip("/").split("/")
        # A folder of its own keeps the other folders and the extension that path
        # patterns look at.
        at = 1 if mode == "prefix" else len(segments) - 1
        return lead + "/".join(segments[:at] + [mark] + segments[at:]) + trailing
    if mode == "prefix":
        head, dot, rest = text.partition(".")
        if dot and not FILE_EXT.match(text):
            return "%s.%s%s" % (head, mark, rest)
        return mark + text
    if mode == "tail":
        m = FILE_EXT.match(text)
        if m:
            return "%s-%s%s" % (m.group(1), mark, m.group(2))
    return "%s-%s" % (text, mark)


def rename_copy(doc, j, shared, variant, renames=None):
    """Copy j of the document: texts inside lists renamed (each pair recorded in renames)."""

    def walk(node, key, in_list):
        if isinstance(node, dict):
            out = {}
            for name, value in node.items():
                if not in_list and variant["maps"] and re.search(r"[./@:]", name) and \
                        renameable(name, None, shared, variant):
                    out[renamed(name, j, variant)] = walk(value, key, in_list)
                else:
                    out[name] = walk(value, name, in_list)
            return out
        if isinstance(node, list):
            return [walk(item, key, True) for item in node]
        if variant["ranks"] and in_list and type(node) is int and key and RANK_KEY.search(key):
            return node * RANK_STRIDE + j
        if isinstance(node, str) and in_list and j and renameable(node, key, shared, variant):
            new = renamed(node, j, variant)
            if renames is not None:
                renames.append((node, new))
            return new
        return node

    return walk(doc, None, False)


def canonical(value):
    return json.dumps(value, sort_keys=True, ensure_ascii=False)


def utf8(text):
    return text.encode("utf-8", "surrogatepass")


ID_MEMBER = re.compile(r"(Id|id|Ref|ref|Path|path|Name|name|key|Key)$")


def member_rank(key):
    """Ids before references, names and paths, and those before other members."""
    for rank, ending in enumerate(("Id", "id", "Ref", "ref", "Name", "name", "Key", "key", "Path", "path")):
        if key.endswith(ending):
            return rank
    return 99


def sort_key_of(items):
    """The member by which a list of objects is sorted, or None. A list of one
    object shows no order: then the first member that names an id, a path or a
    name, which is how such lists are ordered when they are."""
    if not items or not all(isinstance(i, dict) for i in items):
        return None
    if len(items) < 2:
        return next((k for k, v in items[0].items() if isinstance(v, str) and ID_MEMBER.search(k)), None)
    # Members that name an id, a path or a name first: another member may be
    # sorted by chance.
    for key in sorted(items[0], key=member_rank):
        values = [i.get(key) for i in items]
        if all(isinstance(v, str) for v in values) and len(set(values)) > 1:
            if [utf8(v) for v in values] == sorted(utf8(v) for v in values):
                return key
    return None


def recount(original, merged):
    """A count member (warningCount) that gave the length of its list (warnings)
    gives the merged list's length."""
    if not isinstance(original, dict):
        return
    for key, value in original.items():
        if not key.endswith("Count") or type(value) is not int:
            continue
        stem = key[:-len("Count")]
        for name in (stem + "s", stem, stem + "es", stem[:-1] + "ies"):
            if isinstance(original.get(name), list) and len(original[name]) == value \
                    and isinstance(merged.get(name), list):
                merged[key] = len(merged[name])
                break


def merge(original, copies, oneid=False):
    """The union of the copies, shaped like the original."""
    first = copies[0]
    if isinstance(first, dict) and all(isinstance(c, dict) for c in copies):
        out = {}
        for c in copies:
            for key in c:
                if key not in out:
                    parts = [d[key] for d in copies if key in d]
                    out[key] = merge(original.get(key, parts[0]) if isinstance(original, dict) else parts[0], parts,
                                     oneid)
        recount(original, out)
        return out
    if isinstance(first, list) and all(isinstance(c, list) for c in copies):
        items = [item for c in copies for item in c]
        orig = original if isinstance(original, list) else first
        if len({canonical(i) for i in orig}) == len(orig):
            seen, unique = set(), []
            for item in items:
                text = canonical(item)
                if text not in seen:
                    seen.add(text)
                    unique.append(item)
            items = unique
        if orig and all(isinstance(i, str) for i in orig):
            if [utf8(i) for i in orig] == sorted(utf8(i) for i in orig) and all(isinstance(i, str) for i in items):
                items.sort(key=utf8)
        else:
            key = sort_key_of(orig)
            if key and all(isinstance(i, dict) and isinstance(i.get(key), str) for i in items):
                if oneid and re.search(r"(Id|id)$", key) and len({i[key] for i in orig}) == len(orig):
                    # One record per id: a shared record (the root) is kept once.
                    seen = set()
                    items = [i for i in items if not (i[key] in seen or seen.add(i[key]))]
                items.sort(key=lambda i: (utf8(i[key]), utf8(canonical(i))))
        return items
    return first


def inflate(doc, k, variant, renames=None):
    if k == 1:
        return doc
    shared = shared_texts(doc)
    first = rename_copy(doc, 0, shared, variant) if variant["ranks"] else doc
    copies = [first] + [rename_copy(doc, j, shared, variant, renames) for j in range(1, k)]
    return merge(doc, copies, variant["oneid"])


def dump(doc):
    return utf8(json.dumps(doc, ensure_ascii=False, separators=(",", ":")))


# ---------------------------------------------------------------------------
# End-to-end cases

def load_cases(root):
    sys.path.insert(0, os.path.join(root, "tests", "cli"))
    import run_cases
    return run_cases


class Case:
    """A passing case whose arguments name a JSON --input."""

    def __init__(self, command, name, folder, chain, args, input_arg):
        self.command = command
        self.name = name
        self.folder = folder
        self.chain = chain
        self.args = args
        self.input_arg = input_arg  # index of the --input value in args


def passing_cases(root, rc):
    cases = []
    base = os.path.join(root, "tests", "cli")
    for command in sorted(os.listdir(base)):
        cdir = os.path.join(base, command)
        if not os.path.isdir(cdir):
            continue
        for folder, subdirs, files in os.walk(cdir):
            subdirs[:] = sorted(d for d in subdirs if d != "files")
            name = os.path.relpath(folder, cdir)
            if not ("args" in files or "base" in files):
                continue
            if rc.read(os.path.join(folder, "exit"), b"0\n").strip() != b"0":
                continue
            try:
                chain = rc.input_chain(folder)
            except ValueError:
                continue
            if rc.input_path(chain, "setup") or rc.input_path(chain, "env"):
                continue
            args_path = rc.input_path(chain, "args")
            if not args_path:
                continue
            args = rc.read(args_path).decode("utf-8", "surrogateescape").split("\n")
            if args and args[-1] == "":
                args.pop()
            if "--input" not in args or args.index("--input") + 1 >= len(args) or "--serve" in args:
                continue
            cases.append(Case(command, name, folder, chain, args, args.index("--input") + 1))
    return sorted(cases, key=lambda c: (c.command, c.name))


def lay_down(rc, case, work):
    """Writes the case's files (and patched inputs) into work; returns the input document bytes."""
    for folder in reversed(case.chain):
        files = os.path.join(folder, "files")
        if os.path.isdir(files):
            shutil.copytree(files, work, dirs_exist_ok=True, symlinks=True)
    stdin_path = rc.input_path(case.chain, "stdin")
    stdin_raw = rc.read(stdin_path) if stdin_path else b""
    for line in rc.read(os.path.join(case.folder, "patch")).decode("utf-8").splitlines():
        if not line.strip():
            continue
        target, pointer, value = line.split(" ", 2)
        value = json.loads(value)
        if target == "stdin":
            stdin_raw = rc.apply_patch(stdin_raw, pointer, value)
        else:
            path = os.path.join(work, target[len("files/"):])
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(rc.apply_patch(data, pointer, value))
    value = case.args[case.input_arg].replace("{work}", work)
    if value == "-":
        return stdin_raw
    with open(os.path.join(work, value), "rb") as f:
        return f.read()


def result_kind(run_result, stdout):
    """Exit code, and for a JSON object its top-level keys and enumerated values."""
    kind = [run_result.exit_code]
    try:
        doc = json.loads(stdout)
    except ValueError:
        return tuple(kind + [bool(stdout)])
    if isinstance(doc, dict):
        kind.append(tuple(sorted(doc)))
        kind.append(tuple(sorted((k, v) for k, v in doc.items()
                                 if isinstance(v, bool) or (isinstance(v, str) and ENUM.match(v)))))
    return tuple(kind)


def first_message(stdout):
    """The first message, reason or code text of a JSON result, for a failure shown on standard output."""
    try:
        doc = json.loads(stdout)
    except ValueError:
        return stdout[:150].decode("utf-8", "replace")
    stack = [doc]
    while stack:
        node = stack.pop(0)
        if isinstance(node, dict):
            for key, value in node.items():
                if isinstance(value, str) and re.search(r"(?i)(message|reason|error|code)$", key):
                    return "%s: %s" % (key, value)
            stack.extend(node.values())
        elif isinstance(node, list):
            stack.extend(node)
    return ""


def run_with_output(binary, args, cwd, path):
    """Runs the command and returns (Run, stdout bytes); stdout goes to a file."""
    out_path = path + ".out"
    result = measure.run_direct(["sh", "-c", 'exec "$0" "$@" > "%s"' % out_path, binary] + args, cwd, 30)
    with open(out_path, "rb") as f:
        data = f.read()
    os.remove(out_path)
    return result, data


def copy_named_files(renames, roots):
    """Where a renamed text names a file or folder under one of the roots, the
    renamed one is made beside it, so a copy's paths exist as the case's do."""
    for old, new in sorted(set(renames)):
        if old.startswith("/") or ".." in old.split("/") or os.path.normpath(old) == ".":
            continue
        for root in roots:
            source = os.path.join(root, old)
            target = os.path.join(root, new)
            if os.path.lexists(target) or not os.path.lexists(source) or \
                    os.path.realpath(target).startswith(os.path.realpath(source) + os.sep):
                continue
            os.makedirs(os.path.dirname(target) or root, exist_ok=True)
            if os.path.isdir(source) and not os.path.islink(source):
                if sum(len(files) for _, _, files in os.walk(source)) > MAX_COPIED_FILES:
                    continue  # a folder this large is not one record's
                shutil.copytree(source, target, symlinks=True)
            else:
                shutil.copy2(source, target, follow_symlinks=False)


class InflatedShape:
    """Lays down the case in a folder and its document inflated to k copies.
    result_kind: the result every inflation gives when the case's does (see
    choose), or None before that is verified."""

    def __init__(self, rc, case, variant, doc, result_kind=None):
        self.rc = rc
        self.case = case
        self.variant = variant
        self.doc = doc
        self.result_kind = result_kind

    def __call__(self, folder, k):
        work = os.path.join(folder, "case")
        os.makedirs(work)
        lay_down(self.rc, self.case, work)
        path = os.path.join(folder, "input.json")
        renames = []
        with open(path, "wb") as f:
            f.write(dump(inflate(self.doc, k, self.variant, renames)))
        args = [a.replace("{work}", work) for a in self.case.args]
        args[self.case.input_arg] = path
        copy_named_files(renames, [work] + [os.path.join(work, a) for a in args
                                            if a != path and os.path.isdir(os.path.join(work, a))])
        return Input(args, work, os.path.getsize(path), ["jq", "-c", ".", path])


def try_case(binary, rc, case, doc, variant, k, work):
    """(result kind, input bytes, why it failed or None) of the case inflated to k."""
    folder = os.path.join(work, "k%d" % k)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    inp = InflatedShape(rc, case, variant, doc)(folder, k)
    result, out = run_with_output(binary, inp.args, inp.cwd, os.path.join(folder, "input.json"))
    shutil.rmtree(folder)
    why = None
    if result.exit_code != 0:
        text = result.stderr_head.decode("utf-8", "replace").strip() or first_message(out)
        why = "exit %d at k=%d: %s" % (result.exit_code, k, text.splitlines()[0][:150] if text else "")
    return result_kind(result, out), inp.nbytes, why


def choose(binary, rc, command, docs, work):
    """The first case and variant whose inflation keeps the case's result:
    (case, doc, variant, bytes at k=1 and k=2, result kind), or the reason none
    does."""
    reasons = []
    for _, case, doc in docs[:MAX_CASES_PER_COMMAND]:
        kind1, size1, why = try_case(binary, rc, case, doc, VARIANTS[0], 1, work)
        if why:
            reasons.append("%s: %s" % (case.name, why))
            continue
        for variant in VARIANTS:
            kind2, size2, why = try_case(binary, rc, case, doc, variant, 2, work)
            if not why and kind2 != kind1:
                why = "the result changes kind at k=2"
            if not why and size2 < size1 * 1.3:
                why = "the document barely grows (%d to %d bytes)" % (size1, size2)
            if not why:
                return case, doc, variant, (size1, size2), kind1
            reasons.append("%s: %s" % (case.name, why))
    distinct = list(dict.fromkeys(reasons))
    return "; ".join(distinct[:2]) if distinct else "no case"


def shapes(root, binary, work, list_only=False, only=None, probe_largest=True):
    """The inflated shapes; without probe_largest the largest size is the one
    the growth of k=1 to k=2 gives, never run to see whether it is admitted."""
    from concurrent.futures import ThreadPoolExecutor
    rc = load_cases(root)
    by_command = {}
    for case in passing_cases(root, rc):
        by_command.setdefault(case.command, []).append(case)
    scratch = os.path.join(work, "verify")
    candidates = {}
    for command, cases in sorted(by_command.items()):
        if only and not any(only in "e2e/%s/%s" % (command, c.name) for c in cases):
            continue
        docs = []
        for case in cases:
            folder = os.path.join(scratch, command, case.name)
            os.makedirs(folder, exist_ok=True)
            try:
                raw = lay_down(rc, case, folder)
                doc = json.loads(raw.decode("utf-8", "surrogatepass"))
                dump(inflate(doc, 2, VARIANTS[0]))
            except (ValueError, OSError, UnicodeDecodeError, RecursionError):
                continue  # not JSON, or nested too deep to copy here
            docs.append((len(raw), case, doc))
        if not docs:
            print("no inflated shape: %s: no passing case with a JSON input" % command, file=sys.stderr)
            continue
        # The largest case first: it has the most lists to grow.
        docs.sort(key=lambda d: -d[0])
        candidates[command] = docs
    if list_only:
        return [Shape("e2e/%s/%s" % (command, docs[0][1].name), command, [1, 2, 4, 8], 1,
                      InflatedShape(rc, docs[0][1], VARIANTS[0], docs[0][2])) for command, docs in candidates.items()]
    def sized(item):
        command, docs = item
        folder = os.path.join(scratch, "run", command)
        answer = choose(binary, rc, command, docs, folder)
        if isinstance(answer, str):
            return answer
        case, doc, variant, (size1, size2), kind = answer
        largest = max(8, (TARGET_BYTES // max(size2 - size1, 1)) // 8 * 8)
        # Counted limits refuse a document past some size: the largest size is
        # halved until it is admitted, so every size measures the same work.
        for _ in range(4 if probe_largest else 0):
            if largest <= 8 or try_case(binary, rc, case, doc, variant, largest, folder)[2] is None:
                break
            largest = max(8, largest // 2 // 8 * 8)
        return answer + (largest,)

    with ThreadPoolExecutor(max_workers=4) as pool:
        answers = dict(zip(candidates, pool.map(sized, candidates.items())))
    found = []
    for command, answer in answers.items():
        if isinstance(answer, str):
            print("no inflated shape: %s: %s" % (command, answer), file=sys.stderr)
            continue
        case, doc, variant, (size1, size2), kind, largest = answer
        found.append(Shape("e2e/%s/%s" % (command, case.name), command,
                           [largest // 8, largest // 4, largest // 2, largest], 1,
                           InflatedShape(rc, case, variant, doc, kind)))
    shutil.rmtree(scratch, ignore_errors=True)
    return found
