"""Inputs for bench/secretdetect/run: texts that hold the anchors of the secret
detector's key and credential forms without being credentials, laid into a text
field (nonClaims) or a path field (changedPaths or a source's paths) of a command.

  gen.py --cases FIELD [SHAPE...]     the layouts of the named shapes (of all
                                      without names) that FIELD takes, one
                                      SHAPE.LAYOUT a line
  gen.py OUTDIR BYTES CASE...         writes OUTDIR/CASE.json for each CASE,
                                      COMMAND.FIELD.SHAPE.LAYOUT
  gen.py OUT.json COMMAND FIELD SHAPE[.LAYOUT] BYTES
                                      writes one input (a shape's first layout
                                      unless named), as bench/growth/run asks

COMMAND: changed-path-set or impact; FIELD: text or path. A SHAPE given to
--cases names all its layouts, SHAPE.LAYOUT one of them. A path holds no
backslash and no "//", so the shapes of escapes and of URLs are for text fields.

The shapes of mixed near misses, each with the one layout it names ("items"):
  near-misses   each item one character or one mark from an issued shape, every
                form one after another
  joined        the same items joined by spaces (by slashes in a path) into
                texts of 64 KiB
  sorted        the near-miss items, sorted
  prefix-ghp    one prefix repeated without a body (glued to a word or cut by a
                hyphen, so that it is no token), in texts of 64 KiB; likewise
                prefix-eyj, prefix-akia
                and prefix-api (the densest anchors whose forms fail at once)
  escapes       a near miss and an escape nested sixteen deep in every text, so
                that every round of decoding makes a new version of it
  escapes-dense near misses every ten bytes between two such escapes, in texts
                of 64 KiB
  words         ordinary words

The adversary's shapes, each built to make one term of the detector's cost
large, in two layouts: "one" (one text of the whole size) and "64k" (texts of
64 KiB):
  dense-names   credential names (authorization, bearer, token, api, pass,
                secret) in any case, 1 to 4 bytes apart
  dense-pem     private-key openings ("-----BEGIN " and a few key-type letters),
                1 to 4 bytes apart
  dense-url     "://" 1 to 4 bytes apart between scheme bytes and colons, never
                an at-sign (text only)
  dense-keys    every key prefix (github_pat_, gh?_, xox?-, glpat-, sk-,
                sk-proj-), glued to the byte before, 1 to 4 bytes apart
  dense-eyj     runs of web-token characters holding "eyj" in mixed case every 1
                to 4 bytes (some at a word start after - or _), one dot a run
  dense-akia    AKIA and ASIA in any case, 1 to 4 bytes apart, each cut short
                by a dot or a lower-case letter
  dense-all     the anchors of every dense shape mixed
  nonascii-nested       ordinary words, one non-ASCII letter and one escape
                        nested sixteen deep a text (text only)
  nonascii-nested-dense the same over the anchors of dense-all (text only)
  escapes-every-round   a near miss and an escape nested sixteen deep every
                        hundred bytes, so that each round of decoding changes
                        bytes all over the text, beside each anchor (text only)
  hidden-escapes        anchors split by a hidden scalar (U+200B, U+2060, U+FEFF,
                        ...) written as an escape nested 1 to 16 deep, and runs of
                        "eyJ" and a letter split so (text only)
  viable-prefixes       each form's anchor followed by a long run of what the form
                        reads next, stopped one byte short of a match (kilobytes
                        of blanks, digits, token characters, key-type words)
  interleaved           two forms' near misses in one another's runs: key forms
                        inside a web token's parts, credential names inside a
                        URL's user and password and inside a private-key opening

Every text is a near miss: no form of the detector matches any version of it,
so that both the build before and this one admit each input.
"""
import json
import os
import random
import sys

# SECRETDETECT_BEFORE_MEND=1 leaves out what only the mended rules admit, so
# that the build before them admits every input too.
MENDED = os.environ.get("SECRETDETECT_BEFORE_MEND") != "1"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

BASE62 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
UPPER = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
DIGITS = "0123456789"
# Web-token characters that spell no anchor: no vowel, and none of h, s, x.
TOKEN_CHARS = "BCDFGMNQRTVWZbcdfgmnqrtvwz0123456789_-"
WORDS = ("report build service config handler parse render module runner value "
         "index format stream buffer record schema policy source target change").split()
TEXT_BYTES = 65536  # the texts of the "64k" layout


def body(rng, n, alphabet=BASE62):
    return "".join(rng.choices(alphabet, k=n))


def any_case(rng, word):
    """The word with each letter in a random case."""
    return "".join(c.upper() if rng.random() < 0.5 else c for c in word)


def encoded_size(text):
    """The bytes `text` takes in a JSON file: each backslash is written twice."""
    return len(text.encode()) + text.count("\\")


def fill(size, unit):
    """Pieces from unit() joined until they take `size` bytes in a JSON file."""
    parts, n = [], 0
    while n < size:
        piece = unit()
        parts.append(piece)
        n += encoded_size(piece)
    return "".join(parts)


def escaped(depth, code):
    """The scalar U+`code` written as an escape nested `depth` deep: the
    decoding round `depth` makes it that scalar. (Each "\\u005c" decodes to a
    backslash, which with the rest makes the escape of the round after.)"""
    return "\\" + "u005c" * (depth - 1) + "u" + code


# An escape that each of the sixteen decoding rounds changes; the x after its
# last backslash keeps the sixteenth round's text unchanged, so it is no secret.
UNFOLDING = escaped(16, "005c") + "x"
# Scalars the visible version of a text drops.
HIDDEN = ["200b", "200c", "200d", "2060", "feff", "00ad"]


# ---------------------------------------------------------------------------
# Mixed near misses.


def near_misses(rng, path):
    """One near miss of each form; in a path every item is a valid path."""
    items = [
        "x" + "ghp_" + body(rng, 35),
        "GHP_" + body(rng, 35),
        "deploy" + "glpat-" + body(rng, 19),
        "AKIA" + body(rng, 15, UPPER),
        "laughs_test_" + rng.choice(WORDS),
        "GHS_INTEGRITY_" + rng.choice(WORDS).upper(),
        "xgithub_pat_" + body(rng, 21) + "_",
        "xxoxb-" + "1234567890-" + body(rng, 23),
        "xeyJ" + body(rng, 15) + ".eyJ" + body(rng, 10) + "." + body(rng, 8),
        "xsk-" + body(rng, 19) + "T3BlbkFJ",
        "xsk-proj-" + body(rng, 39),
        "tokens" + rng.choice(WORDS),
        "passwords" + rng.choice(WORDS),
        "secretaries" + rng.choice(WORDS),
        "api_keys" + rng.choice(WORDS),
    ]
    if MENDED:
        # A word holding an AWS prefix, which the build before the mend refused.
        items.append("plasia" + body(rng, 16, "abcdefghijklmnopqrstuvwxyz"))
    if not path:
        items += [
            "bearer " + body(rng, 7),
            "authorization of " + rng.choice(WORDS),
            "tokens: " + rng.choice(WORDS),
            "secret_access_key=" + body(rng, 39),
            "https://user@example.com/" + rng.choice(WORDS),
            "-----BEGIN PUBLIC KEY-----",
        ]
    return items


def mixed_texts(shape):
    """The texts of one of the mixed shapes, filling `nbytes`."""

    def make(rng, path, nbytes):
        joiner = "/" if path else " "
        lead = "src/" if path else ""
        out, size = [], 0

        def add(text):
            nonlocal size
            out.append(text)
            size += encoded_size(text) + 4

        if shape in ("near-misses", "sorted", "escapes"):
            while size < nbytes:
                for item in near_misses(rng, path):
                    if shape == "escapes":
                        item = item + joiner + UNFOLDING
                    add(lead + item)
            if shape == "sorted":
                out.sort()
        elif shape == "joined":
            while size < nbytes:
                parts, n = [], 0
                while n < TEXT_BYTES:
                    for item in near_misses(rng, path):
                        parts.append(item)
                        n += len(item) + 1
                add(lead + joiner.join(parts))
        elif shape.startswith("prefix-"):
            # In a text an underscore starts a word, so there the GitHub prefix
            # is cut by a hyphen, which no body holds.
            unit = {"prefix-ghp": "ghp_" if path else "ghp_-", "prefix-eyj": "eyJ", "prefix-akia": "akia",
                    "prefix-api": "api"}[shape]
            while size < nbytes:
                add(lead + "x%d" % len(out) + unit * (TEXT_BYTES // len(unit)))
        elif shape == "escapes-dense":
            # A near miss every ten bytes between two escapes nested sixteen
            # deep, in texts of 64 KiB: every round decodes both ends and
            # copies the rest.
            while size < nbytes:
                add(lead + UNFOLDING + " x%d " % len(out) + "xghp_aaaa " * 6500 + UNFOLDING)
        elif shape == "words":
            while size < nbytes:
                add(lead + joiner.join(rng.choice(WORDS) for _ in range(6)))
        return out

    return make


# ---------------------------------------------------------------------------
# The adversary's shapes: each function returns one text of about `size`
# bytes (as written in JSON). A text starts glued to the alphanumeric lead the
# layout puts before it, so its first anchor starts no word.


def gaps(rng, k):
    """The `k` gaps between anchors, of 1, 2, 3 and 4 bytes in turn. Each ends in
    an alphanumeric byte, so that the anchor after it starts no word; each
    longer than one starts with a dot, so that no run of token characters is
    long enough for an issued key's body (a GitLab token's 20 characters, an
    access key id's 16) and no dot is followed by a web token's "eyj"."""
    alnum = "q079"  # no letter of an anchor
    out = [None] * k
    for n in range(1, 5):
        tails = [""]
        for _ in range(n - 1):
            tails = [t + c for t in tails for c in alnum]
        pool = list(alnum) if n == 1 else ["." + t for t in tails]
        out[n - 1::4] = rng.choices(pool, k=len(range(n - 1, k, 4)))
    return out


NAMES = ["authorization", "bearer", "token", "api", "pass", "secret"]
KEY_PREFIXES = ["github_pat_", "ghp_", "gho_", "ghu_", "ghs_", "ghr_", "xoxa-", "xoxb-", "xoxp-", "xoxr-", "xoxs-",
                "glpat-", "sk-", "sk-proj-"]
AWS_PREFIXES = ["akia", "asia"]


def spellings(rng, words, after=("",)):
    """Each word in eight random cases, with each of the texts `after` it."""
    return [any_case(rng, w) + a for w in words for _ in range(8) for a in after]


# The anchors of each dense shape, each with what its form reads just after it;
# a gap follows each.
ANCHORS = {
    # A name followed by a dot or an alphanumeric byte is no assignment.
    "names": lambda rng: spellings(rng, NAMES),
    # A private-key opening needs "PRIVATE KEY-----" after its key-type words;
    # the dot or the byte after them ends each.
    "pem": lambda rng: spellings(rng, ["-----begin"], ["", " R", " RS", " RSA"]),
    # Schemes, users and passwords of a byte or two, and no at-sign.
    "url": lambda rng: ["://", "://u:", "://u:p", "://a+b:"],
    # Every prefix glued to the gap's alphanumeric byte before it (no word
    # start) and cut short by the next prefix's mark or a gap's dot.
    "keys": lambda rng: spellings(rng, KEY_PREFIXES),
    "eyj": lambda rng: spellings(rng, ["eyj"]),
    # An access key id needs 16 upper-case letters or digits after its prefix;
    # the gaps hold at most one of them before a dot.
    "akia": lambda rng: spellings(rng, AWS_PREFIXES),
}


def dense(*kinds):
    """Anchors of the given kinds, mixed evenly, each followed by a gap of 1 to 4
    bytes (no URL in a path, which holds no "//")."""

    def text(rng, path, size):
        pools = [ANCHORS[kind](rng) for kind in kinds if not (path and kind == "url")]
        pool = [a for p in pools for a in p]
        weights = [1 / len(p) for p in pools for _ in p]
        out, n = [], 0
        while n < size:
            # Groups of four anchors, so that the gaps keep their turns.
            k = 4 * (size // 40 + 1)
            for piece in map(str.__add__, rng.choices(pool, weights, k=k), gaps(rng, k)):
                if n >= size and len(out) % 4 == 0:
                    break
                out.append(piece)
                n += len(piece)
        return "".join(out)

    return text


def eyj_run(rng, n):
    """A run of `n` web-token characters holding "eyj" in mixed case every 1 to
    4 bytes, with one dot: a token needs two. Some of its anchors follow a - or
    an _, at a word start."""
    fillers = [""]  # every four bytes of token characters that spell no anchor
    for _ in range(4):
        fillers = [f + c for f in fillers for c in "q07_-"]
    pieces = rng.choices(["eyJ", "eyJ", "EYJ", "eyj", "Eyj", "eYJ"], k=n // 5 + 1)
    lengths = rng.choices(range(1, 5), k=len(pieces))
    gaps_after = rng.choices(fillers, k=len(pieces))
    run = "".join(p + g[:m] for p, g, m in zip(pieces, gaps_after, lengths))[:n]
    return run[:n // 2] + "." + run[n // 2:]


def dense_eyj(rng, path, size):
    """Runs of 256 bytes to 8 KiB, separated by a blank (a slash in a path)."""
    joiner = "/" if path else " "
    return fill(size, lambda: "q" + eyj_run(rng, rng.randint(256, 8192)) + joiner)


# Every kind at once.
DENSE_ALL = dense(*ANCHORS)


def words(rng, n):
    return " ".join(rng.choices(WORDS, k=n))


def nonascii_nested(rng, path, size):
    """The hidden-scalar removal has work in a text outside printable ASCII; an
    escape that unfolds in every round makes sixteen versions of it."""
    n = size // 7
    return "x " + words(rng, 16) + " caf\u00e9 " + words(rng, n // 2) + " " + UNFOLDING + " " + words(rng, n - n // 2)


def nonascii_nested_dense(rng, path, size):
    """As nonascii-nested, over dense anchors of every kind."""
    half = repeated(DENSE_ALL, rng, path, size // 2)
    rest = repeated(DENSE_ALL, rng, path, size - encoded_size(half) - 100)
    return "x caf\u00e9 q" + half + UNFOLDING + " q" + rest


# Near misses that an escape right after them keeps from completing, in every
# version: the escape's backslash, and at last its x, ends each form.
ESCAPED_HEADS = ["xghp_ab", "xglpat-ab", "tokens", "authorizationx", "bearer", "xeyJab.eyJcd", "AKIA12", "xsk-proj-ab",
                 "-----BEGIN RSA", "a://u:p", "secret_access_key", "x://"]


def escapes_every_round(rng, path, size):
    return fill(size, lambda: rng.choice(ESCAPED_HEADS) + UNFOLDING + " " + rng.choice(WORDS) + " ")


def hidden_escapes(rng, path, size):
    """The anchors show only in the visible version of the round that decodes
    their hidden scalar, 1 to 16 deep."""
    depth = iter(range(1, 1 << 62))

    def hidden():
        return escaped(next(depth) % 16 + 1, rng.choice(HIDDEN))

    def unit():
        h = hidden
        return rng.choice([
            lambda: "to" + h() + "kens ",
            lambda: "se" + h() + "cretary ",
            lambda: "authori" + h() + "zation of ",
            lambda: "bear" + h() + "er " + body(rng, 7) + " ",
            lambda: "xgh" + h() + "p_" + body(rng, 20) + " ",
            lambda: "xgl" + h() + "pat-" + body(rng, 10) + " ",
            lambda: "xs" + h() + "k-" + body(rng, 10) + " ",
            lambda: "AK" + h() + "IA" + body(rng, 15, UPPER) + "x ",
            lambda: "-----BE" + h() + "GIN RSA PRIVATE KEY---- ",
            lambda: "a:" + h() + "//user:pass" + h() + "word ",
            lambda: "x" + "".join("ey" + h() + "Ja" for _ in range(rng.randint(8, 64))) + " ",
        ])()

    return fill(size, unit)


def viable_prefixes(rng, path, size):
    """Each anchor is followed by 256 bytes to 4 KiB of what its form reads
    next, and stops one byte short of a match."""

    def n():
        return rng.randint(256, 4096)

    units = [
        lambda: "authorization" + " " * n() + "x",
        lambda: "tokens" + " " * n() + "s",
        lambda: "token" + " " * n() + "s",
        lambda: "bearer" + " " * n() + "1234567!",  # "/" would be an eighth token character
        lambda: "-----BEGIN " + "PRIVATE KEY " * (n() // 12) + "PRIVATE KEY----x",
        lambda: "secret_access_key=" + " " * n() + body(rng, 39) + "!",  # as for bearer
        lambda: "xghp_" + body(rng, 35) + "-",
        lambda: "xgithub_pat_" + body(rng, 21) + "-",
        lambda: "xxoxb-" + body(rng, n(), DIGITS) + "-" + body(rng, 23) + "_",
        lambda: "xglpat-" + body(rng, 19) + ".",
        lambda: "xsk-" + body(rng, 20) + "T3BlbkF.",
        lambda: "xsk-proj-" + body(rng, 39) + ".",
        lambda: "xeyJ" + body(rng, n(), TOKEN_CHARS) + ".eyJ" + body(rng, n(), TOKEN_CHARS),
        lambda: "AKIA" + body(rng, 15, UPPER) + "x",
    ]
    if not path:
        units += [
            lambda: "x" + "a" * n() + "://" + "u" * n() + ":" + "p" * n(),
            lambda: "authorization" + "\\t" * (n() // 2) + "x",
            lambda: "token" + "\\u0020" * (n() // 6) + "s",
        ]
    joiner = "/" if path else " "
    return fill(size, lambda: rng.choice(units)() + joiner)


def interleaved(rng, path, size):
    """Two forms' near misses, one in the other's run."""

    def keys_in_token_part():
        # Key near misses made of token characters, each glued to a q before it
        # (so that none starts a word) and each failing by its own rule; the
        # GitLab prefix last, 18 characters before the part ends.
        keys = ["ghp_" + body(rng, 30) + "-", "AKIA" + body(rng, 12, DIGITS) + "q", "sk-" + body(rng, 19) + "_",
                "xoxb-" + body(rng, 5, DIGITS) + "_", "github_pat_" + body(rng, 21) + "-"]
        rng.shuffle(keys)
        return "".join("q" + k for k in keys) + "qglpat-" + body(rng, 18)

    units = [
        lambda: "xeyJ" + keys_in_token_part() + ".eyJ" + keys_in_token_part(),
        lambda: "-----BEGIN TOKEN BEARER RSA SECRET AUTHORIZATION PASSWORDS APIKEYS PASS BEARER " + "TOKEN " *
        rng.randint(0, 40) + "PRIVATE KEY----x",
    ]
    if not path:
        units.append(lambda: "s://tokens" + "q".join(rng.choice(["bearer", "passwords", "apikeys", "secrets",
                                                              "authorizationq", "tokens"]) for _ in range(20)) +
                     ":" + "secrets" + "".join(rng.choice(["bearer", "passwords", "apikeys", "authorizationq",
                                                           "tokens:"]) for _ in range(20)) + "q")
    joiner = "/" if path else " "
    return fill(size, lambda: rng.choice(units)() + joiner)


# The bytes of random text a shape makes for one input; the rest repeats it,
# which costs the detector the same and the generator far less.
BLOCK_BYTES = 4 << 20


def repeated(text, rng, path, size):
    """A text of about `size` bytes: one of BLOCK_BYTES from `text`, repeated.
    Every text of a uniform shape may follow itself: it starts glued to an
    alphanumeric byte or after a blank and ends in one."""
    block = text(rng, path, min(size, BLOCK_BYTES))
    copies = size // encoded_size(block)
    rest = size - copies * encoded_size(block)
    return block * copies + (text(rng, path, rest) if rest > 0 else "")


def laid(text, uniform=True):
    """The texts of an adversary's shape in a layout: one text of `nbytes` (of
    a repeated block, where the shape is `uniform`), or texts of 64 KiB, each
    with its own lead so that they are unique, of 64 different bodies."""

    def make(rng, path, nbytes, layout):
        lead = "src/" if path else ""
        if layout == "one":
            whole = repeated(text, rng, path, nbytes - 100) if uniform else text(rng, path, nbytes - 100)
            return [(lead + "x0x" + whole).rstrip(" /")]
        bodies = [text(rng, path, TEXT_BYTES - 100) for _ in range(64)]
        out, size = [], 0
        while size < nbytes:
            out.append((lead + "x%dx" % len(out) + bodies[len(out) % len(bodies)]).rstrip(" /"))
            size += encoded_size(out[-1]) + 4
        return out

    return make


class Shape:

    def __init__(self, make, layouts, in_paths=True):
        self.make, self.layouts, self.in_paths = make, layouts, in_paths


MIXED = ("items",)
LAYOUTS = ("one", "64k")
SHAPES = {
    "near-misses": Shape(mixed_texts("near-misses"), MIXED),
    "joined": Shape(mixed_texts("joined"), MIXED),
    "sorted": Shape(mixed_texts("sorted"), MIXED),
    "prefix-ghp": Shape(mixed_texts("prefix-ghp"), MIXED),
    "prefix-eyj": Shape(mixed_texts("prefix-eyj"), MIXED),
    "prefix-akia": Shape(mixed_texts("prefix-akia"), MIXED),
    "prefix-api": Shape(mixed_texts("prefix-api"), MIXED),
    "escapes": Shape(mixed_texts("escapes"), MIXED, in_paths=False),
    "escapes-dense": Shape(mixed_texts("escapes-dense"), MIXED, in_paths=False),
    "words": Shape(mixed_texts("words"), MIXED),
    "dense-names": Shape(laid(dense("names")), LAYOUTS),
    "dense-pem": Shape(laid(dense("pem")), LAYOUTS),
    "dense-url": Shape(laid(dense("url")), LAYOUTS, in_paths=False),
    "dense-keys": Shape(laid(dense("keys")), LAYOUTS),
    "dense-eyj": Shape(laid(dense_eyj), LAYOUTS),
    "dense-akia": Shape(laid(dense("akia")), LAYOUTS),
    "dense-all": Shape(laid(DENSE_ALL), LAYOUTS),
    "nonascii-nested": Shape(laid(nonascii_nested, uniform=False), LAYOUTS, in_paths=False),
    "nonascii-nested-dense": Shape(laid(nonascii_nested_dense, uniform=False), LAYOUTS, in_paths=False),
    "escapes-every-round": Shape(laid(escapes_every_round), LAYOUTS, in_paths=False),
    "hidden-escapes": Shape(laid(hidden_escapes), LAYOUTS, in_paths=False),
    "viable-prefixes": Shape(laid(viable_prefixes), LAYOUTS),
    "interleaved": Shape(laid(interleaved), LAYOUTS),
}


def texts_of(shape, layout, path, nbytes):
    rng = random.Random(87)
    entry = SHAPES[shape]
    if layout in MIXED:
        return entry.make(rng, path, nbytes)
    return entry.make(rng, path, nbytes, layout)


def document(command, path, texts):
    if command == "changed-path-set":
        doc = {"schemaVersion": 1, "reportId": "bench.changes", "sources": [{"sourceId": "git", "paths": ["src/a.go"]}],
               "preexistingFailures": [], "nonClaims": ["Caller owns the diff."]}
        if path:
            doc["sources"][0]["paths"] = texts
        else:
            doc["nonClaims"] = texts
    elif command == "impact":
        # The failing case of the end-to-end suite, whose lists must be sorted
        # and unique.
        with open(os.path.join(ROOT, "tests", "cli", "impact", "failed", "files", "doc.json")) as f:
            doc = json.load(f)
        texts = sorted(set(texts))
        if path:
            doc["changedPaths"] = texts
        else:
            doc["nonClaims"] = texts
    else:
        raise SystemExit("unknown command " + command)
    return doc


def list_cases(field, names):
    for name in names or SHAPES:
        shape, _, layout = name.partition(".")
        if shape not in SHAPES or (layout and layout not in SHAPES[shape].layouts):
            raise SystemExit("unknown shape " + name)
        if field == "path" and not SHAPES[shape].in_paths:
            continue
        for each in SHAPES[shape].layouts:
            if not layout or each == layout:
                print("%s.%s" % (shape, each))


def main():
    if sys.argv[1] == "--cases":
        list_cases(sys.argv[2], sys.argv[3:])
        return
    if sys.argv[1].endswith(".json"):
        # One input, as bench/growth asks for it.
        out_path, command, field, shape, nbytes = sys.argv[1:6]
        shape, _, layout = shape.partition(".")
        texts = texts_of(shape, layout or SHAPES[shape].layouts[0], field == "path", int(nbytes))
        with open(out_path, "w", encoding="utf-8") as f:
            f.write(json.dumps(document(command, field == "path", texts), ensure_ascii=False))
        return
    out_dir, nbytes, cases = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    made = {}  # the texts of each field, shape and layout, shared by the commands
    for case in cases:
        command, field, shape, layout = case.split(".")
        key = (field, shape, layout)
        if key not in made:
            made[key] = texts_of(shape, layout, field == "path", nbytes)
        with open(os.path.join(out_dir, case + ".json"), "w", encoding="utf-8") as f:
            f.write(json.dumps(document(command, field == "path", made[key]), ensure_ascii=False))


main()
