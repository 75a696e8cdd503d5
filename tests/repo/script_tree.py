"""Runs one of the repository's check scripts over a small tree of files."""

import pathlib
import subprocess
import sys
import tempfile


def run_over_tree(script, files):
    """Writes `files` (path to text; None leaves a path out) into a fresh folder and
    runs `script --root` on it; returns its exit code and standard error."""
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        for name, text in files.items():
            if text is None:
                continue
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        result = subprocess.run([sys.executable, str(script), "--root", str(root)], capture_output=True, text=True)
        return result.returncode, result.stderr
