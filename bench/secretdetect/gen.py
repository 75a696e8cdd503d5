"""Inputs for bench/secretdetect/run: texts that hold the anchors of the secret
detector's key and credential forms without being credentials, laid into a text
field (nonClaims) or a path field (changedPaths or a source's paths) of a command.

  gen.py OUT COMMAND FIELD SHAPE BYTES

COMMAND: changed-path-set or impact; FIELD: text or path. SHAPE:
  near-misses   each item one character or one mark from an issued shape, every
                form one after another
  joined        the same items joined by spaces (by slashes in a path) into
                texts of 64 KiB
  sorted        the near-miss items, sorted
  prefix-ghp    one prefix repeated without a body (glued to a word, so that it
                is no token), in texts of 64 KiB; likewise prefix-eyj, prefix-akia
                and prefix-api (the densest anchors whose forms fail at once)
  escapes       a near miss and an escape nested sixteen deep in every text, so
                that every round of decoding makes a new version of it
  escapes-dense near misses every ten bytes between two such escapes, in texts
                of 64 KiB
  words         ordinary words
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
WORDS = ("report build service config handler parse render module runner value "
         "index format stream buffer record schema policy source target change").split()


def body(rng, n, alphabet=BASE62):
    return "".join(rng.choice(alphabet) for _ in range(n))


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


def texts_of(rng, shape, path, nbytes):
    joiner = "/" if path else " "
    lead = "src/" if path else ""
    out, size = [], 0

    def add(text):
        nonlocal size
        out.append(text)
        size += len(text) + 4

    if shape in ("near-misses", "sorted", "escapes"):
        while size < nbytes:
            for item in near_misses(rng, path):
                if shape == "escapes":
                    # "\u005c" decodes to a backslash, so each level of
                    # "\u005cu005c..." unfolds one more round; the x after the
                    # last backslash keeps the sixteenth round's text unchanged.
                    item = item + joiner + "\\" + "u005c" * 16 + "x"
                add(lead + item)
        if shape == "sorted":
            out.sort()
    elif shape == "joined":
        while size < nbytes:
            parts, n = [], 0
            while n < 65536:
                for item in near_misses(rng, path):
                    parts.append(item)
                    n += len(item) + 1
            add(lead + joiner.join(parts))
    elif shape.startswith("prefix-"):
        unit = {"prefix-ghp": "ghp_", "prefix-eyj": "eyJ", "prefix-akia": "akia", "prefix-api": "api"}[shape]
        while size < nbytes:
            add(lead + "x%d" % len(out) + unit * (65536 // len(unit)))
    elif shape == "escapes-dense":
        # A near miss every ten bytes between two escapes nested sixteen deep,
        # in texts of 64 KiB: every round decodes both ends and copies the rest.
        nested = "\\" + "u005c" * 16 + "x"
        while size < nbytes:
            add(lead + nested + " x%d " % len(out) + "xghp_aaaa " * 6500 + nested)
    elif shape == "words":
        while size < nbytes:
            add(lead + joiner.join(rng.choice(WORDS) for _ in range(6)))
    else:
        raise SystemExit("unknown shape " + shape)
    return out


def main():
    out_path, command, field, shape, nbytes = sys.argv[1:6]
    rng = random.Random(87)
    path = field == "path"
    texts = texts_of(rng, shape, path, int(nbytes))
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
    with open(out_path, "w") as f:
        json.dump(doc, f)


main()
