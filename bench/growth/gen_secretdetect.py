"""Growth shapes of the secret detector: the texts of bench/secretdetect/gen.py,
full of the anchors of its key and credential forms without being credentials,
in a text field and a path field of changed-path-set and impact. Each doubles
the number of such texts; the largest stays under the 32 MiB input cap."""
import os
import subprocess
import sys

from shapes import Shape, doubling, file_input

GEN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "secretdetect", "gen.py")

# (command, field, gen.py shape); sizes are bytes of the document.
ROWS = [
    ("changed-path-set", "text", "near-misses"),
    ("changed-path-set", "text", "joined"),
    ("changed-path-set", "text", "escapes"),
    ("changed-path-set", "text", "escapes-dense"),
    ("changed-path-set", "path", "near-misses"),
    ("changed-path-set", "path", "prefix-akia"),
    ("impact", "text", "near-misses"),
    ("impact", "text", "prefix-eyj"),
    ("impact", "path", "near-misses"),
    ("impact", "path", "prefix-ghp"),
]


def _make(command, field, kind):
    def make(folder, size):
        path = os.path.join(folder, "input.json")
        subprocess.run([sys.executable, GEN, path, command, field, kind, str(size)], check=True)
        return file_input([command, "--input", path], path, folder)
    return make


def shapes(root):
    return [Shape("%s/secret-%s-%s" % (command, field, kind), command, doubling(30_000_000), 200_000,
                  _make(command, field, kind))
            for command, field, kind in ROWS]
