#!/usr/bin/env python3
"""Writes a JSON input document of about the given size.

  gen_input.py <path> [megabytes] [shape]

Shapes:
  inventory     (the default) a caller's inventory: tens of thousands of
                records with sorted tag lists, identifiers, texts with escapes,
                booleans, nulls and number texts such as 1.50 that must stay as
                written;
  mixed         an independent document: records nested nine objects deep, long
                texts, many small arrays and every form of number (negative,
                fractions, exponents, long integers), written compactly;
  numbers, empty-arrays, empty-strings, one-item-arrays, small-objects,
  short-strings
                one top-level array of the smallest values of one kind
                ("[0,0,...]", "[[],[],...]", "[\"\",...]", "[[0],...]",
                "[{\"a\":0},...]", "[\"a\",...]"): the shapes that cost the most
                memory per byte.
"""
import random
import sys

# Elements of the single-array shapes.
SMALL = {
    "numbers": "0",
    "empty-arrays": "[]",
    "empty-strings": '""',
    "one-item-arrays": "[0]",
    "small-objects": '{"a":0}',
    "short-strings": '"a"',
}


def inventory(rng, target):
    tags = ["alpha", "beta", "delta", "epsilon", "eta", "gamma", "iota", "kappa", "theta", "zeta"]
    parts = ['{\n  "schemaVersion": 1,\n  "kind": "tessal.bench.inventory",\n  "items": [\n']
    size = len(parts[0])
    i = 0
    while size < target:
        record = (
            '    {\n'
            '      "active": %s,\n'
            '      "count": %d,\n'
            '      "id": "item-%07d",\n'
            '      "name": "Widget \\"%d\\" \\u00e9t\\u00e9",\n'
            '      "owner": {"team": "team-%02d", "since": "2026-0%d-1%d"},\n'
            '      "price": %d.%02d,\n'
            '      "ratio": null,\n'
            '      "tags": [%s]\n'
            '    }'
        ) % (
            "true" if i % 2 == 0 else "false", rng.randint(0, 100000), i, i, rng.randint(0, 40),
            rng.randint(1, 9), rng.randint(0, 9), rng.randint(0, 999), rng.randint(0, 99) if i % 3 else 50,
            ", ".join('"%s"' % t for t in sorted(rng.sample(tags, 3))),
        )
        if i:
            record = ",\n" + record
        parts.append(record)
        size += len(record)
        i += 1
    parts.append("\n  ]\n}\n")
    return "".join(parts), i


def mixed(rng, target):
    words = ["lorem", "ipsum", "dolor", "sit", "amet", "caf\\u00e9", "na\\u00efve", "tab\\there", "quote\\\"d",
             "\u00fcber", "\u6f22\u5b57", "line\\nbreak", "slash\\/ed"]

    def number():
        k = rng.randrange(8)
        if k == 0:
            return "-%d" % rng.randint(1, 10**6)
        if k == 1:
            return "%d.%d" % (rng.randint(0, 999), rng.randint(0, 10**6))
        if k == 2:
            return "%de%d" % (rng.randint(1, 9), rng.randint(-300, 300))
        if k == 3:
            return "-%d.%dE+%d" % (rng.randint(0, 9), rng.randint(0, 99), rng.randint(0, 20))
        if k == 4:
            return str(rng.randint(10**20, 10**30))
        if k == 5:
            return "0"
        if k == 6:
            return "-0.0"
        return str(rng.randint(0, 100))

    def text(n):
        return '"' + " ".join(rng.choice(words) for _ in range(n)) + '"'

    def node(depth):
        if depth == 0:
            return "[%s]" % ",".join(number() for _ in range(rng.randint(0, 4)))
        members = [
            '"id":%s' % number(),
            '"label":%s' % text(rng.randint(1, 4)),
            '"pairs":[%s]' % ",".join("[%s,%s]" % (number(), number()) for _ in range(rng.randint(1, 4))),
            '"flags":[%s]' % ",".join(rng.choice(["true", "false", "null"]) for _ in range(rng.randint(0, 3))),
            '"child":%s' % node(depth - 1),
        ]
        if depth % 3 == 0:
            members.append('"note":%s' % text(rng.randint(20, 60)))
        return "{%s}" % ",".join(members)

    parts = ['{"format":"mixed","records":[']
    size = len(parts[0])
    i = 0
    while size < target:
        record = ("," if i else "") + node(9)
        parts.append(record)
        size += len(record)
        i += 1
    parts.append("]}")
    return "".join(parts), i


def small_array(element, target):
    count = max(1, (target - 2 + 1) // (len(element) + 1))
    return "[" + ",".join([element] * count) + "]", count


def main():
    path = sys.argv[1]
    target = int(float(sys.argv[2] if len(sys.argv) > 2 else "25") * 1024 * 1024)
    shape = sys.argv[3] if len(sys.argv) > 3 else "inventory"
    rng = random.Random(20261215)
    if shape == "inventory":
        doc, count = inventory(rng, target)
    elif shape == "mixed":
        doc, count = mixed(rng, target)
    elif shape in SMALL:
        doc, count = small_array(SMALL[shape], target)
    else:
        sys.exit("unknown shape %s" % shape)
    with open(path, "w", encoding="utf-8") as f:
        f.write(doc)
    print("%s: %s, %d bytes, %d entries" % (path, shape, len(doc.encode("utf-8")), count))


if __name__ == "__main__":
    main()
