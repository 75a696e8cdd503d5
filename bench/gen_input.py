#!/usr/bin/env python3
"""Writes a realistic JSON input document of about the given size.

  gen_input.py <path> [megabytes]

The document looks like a caller's inventory: tens of thousands of records
with sorted tag lists, identifiers, texts with escapes, booleans, nulls and
number texts such as 1.50 that must stay as written.
"""
import random
import sys


def main():
    path = sys.argv[1]
    target = int(float(sys.argv[2] if len(sys.argv) > 2 else "25") * 1024 * 1024)
    rng = random.Random(20261215)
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
    with open(path, "w") as f:
        f.write("".join(parts))
    print("%s: %d bytes, %d records" % (path, size, i))


if __name__ == "__main__":
    main()
