#!/usr/bin/env python3
"""Writes a secret-scan input of about the given size whose findings grow with it.

  gen.py OUT SHAPE BYTES

Shapes (BYTES is the size of the whole document, within a few bytes):
  token-lines      one file of lines "token:a", one finding a line
  secret-lines     one file of ordinary credential lines ("password=...",
                   "Authorization: Bearer ..."), one finding a line
  many-files       many small files, each of two lines of which one is a finding
  suppressed       one file of "token:a" lines, every other finding suppressed and
                   one suppression for a line without a finding
"""
import base64
import json
import sys


def document(files, suppressions=()):
    return {
        "schemaVersion": 1,
        "reportId": "bench.secret-scan",
        "files": [{"path": path, "state": "present", "contentBase64": base64.b64encode(data).decode("ascii")}
                  for path, data in files],
        "nonClaims": [],
        "suppressions": list(suppressions),
    }


def lines_for(budget, line):
    """Lines of `line` whose base64 takes about `budget` bytes."""
    return max(1, budget * 3 // 4 // len(line))


def make(shape, size):
    # The fixed part of the document takes about 200 bytes.
    if shape == "token-lines":
        return document([("src/tokens.txt", b"token:a\n" * lines_for(size - 200, b"token:a\n"))])
    if shape == "secret-lines":
        pair = b"password=Hunt3rFixtureValue\nAuthorization: Bearer abcdefgh12345678\n"
        return document([("config/app.env", pair * max(1, lines_for(size - 200, pair)))])
    if shape == "many-files":
        # Each file record takes about 65 bytes beside its base64.
        content = b"plain\ntoken:a\n"
        count = max(1, (size - 200) // (65 + len(base64.b64encode(content))))
        return document([("src/f%07d.txt" % i, content) for i in range(count)])
    if shape == "suppressed":
        # A suppression takes about 125 bytes and stands for two findings (16
        # bytes of content, 22 of base64).
        count = max(1, (size - 300) // (125 + 22))
        lines = 2 * count
        suppressions = [{"suppressionId": "s%07d" % i, "path": "src/tokens.txt", "line": 2 * i + 1,
                         "findingClass": "secret_like_value", "reason": "fixture value"} for i in range(count)]
        suppressions.append({"suppressionId": "stale", "path": "src/tokens.txt", "line": lines + 1,
                             "findingClass": "secret_like_value", "reason": "no longer there"})
        return document([("src/tokens.txt", b"token:a\n" * lines)], suppressions)
    raise SystemExit("gen.py: unknown shape %r" % shape)


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    out, shape, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(out, "w") as f:
        json.dump(make(shape, size), f, separators=(",", ":"))


if __name__ == "__main__":
    main()
