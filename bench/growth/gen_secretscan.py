"""Growth shapes of secret-scan's findings: the inventories of
bench/secretscan/gen.py, whose findings grow with the input (one file of
secret-like lines, many files of one finding each, every other finding
suppressed). The inflated end-to-end shape grows the file list alone."""
import os
import subprocess
import sys

from shapes import Shape, doubling, file_input

GEN = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "secretscan", "gen.py")

# (gen.py shape, largest input in bytes); sizes are bytes of the document.
ROWS = [("token-lines", 16_000_000), ("many-files", 8_000_000), ("suppressed", 8_000_000)]


def _make(kind):
    def make(folder, size):
        path = os.path.join(folder, "input.json")
        subprocess.run([sys.executable, GEN, path, kind, str(size)], check=True)
        return file_input(["secret-scan", "--input", path], path, folder)
    return make


def shapes(root):
    return [Shape("secret-scan/" + kind, "secret-scan", doubling(largest), 1000, _make(kind))
            for kind, largest in ROWS]
