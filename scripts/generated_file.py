"""The command line shared by the generators of checked-in tables.

Each generator renders its file's text; `run` writes it, or with --check compares
it with the file in the repository and exits 1 when they differ.
"""
import argparse
import sys


def run(description, render, output, root, script):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--check", action="store_true", help="compare with the file instead of writing it")
    args = parser.parse_args()
    text = render()
    if args.check:
        current = output.read_text(encoding="utf-8") if output.exists() else ""
        if current != text:
            print(f"{output.relative_to(root)} differs from what {script} writes; run it", file=sys.stderr)
            return 1
        return 0
    output.write_text(text, encoding="utf-8")
    return 0
