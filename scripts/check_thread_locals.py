#!/usr/bin/env python3
"""Checks that every thread_local object of the program is trivially destructible.

A thread_local object with a destructor makes the C library register that
destructor at the object's first use on each thread, which allocates; when it
cannot, the C library aborts the process ("failed to register TLS destructor")
instead of letting the allocator end it in one line. Scratch that must outlive
a call is lent from concurrent::Spares instead. So every thread_local
declaration of the program's sources (cmd/ and internal/, tests left out) must
be paired, in the same file, with the compiler's proof that its type has no
destructor to run:

  thread_local blockPool pools[kPools];
  static_assert(std::is_trivially_destructible_v<decltype(pools)>);

(`is_trivially_destructible_v<blockPool>`, the declared type, serves as well.)

  scripts/check_thread_locals.py [--root DIR]   # exits 1 and lists each declaration
"""

import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".cpp", ".cc", ".hpp", ".inc"}
TOPS = ("cmd", "internal")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
# thread_local, then the declared type, then the name, up to = ; [ { or (.
DECLARATION = re.compile(r"\bthread_local\s+(?P<type>[^;=(){}\[\]]*?)\s*\b(?P<name>\w+)\s*(?=[;=\[{(])")
PROOF = re.compile(r"static_assert\s*\(\s*(?:::)?std::is_trivially_destructible_v\s*<\s*(?P<what>[^;]*?)\s*>\s*[,)]")


def uncommented(text):
    """Returns `text` with comments blanked, newlines kept."""
    return COMMENT.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def normal(text):
    return " ".join(re.sub(r"\b(static|constinit|const|inline)\b", " ", text).split())


def sources(root):
    for top in TOPS:
        directory = root / top
        if not directory.is_dir():
            continue
        for path in sorted(directory.rglob("*")):
            if path.suffix in SOURCE_SUFFIXES and path.is_file() and not path.name.endswith(("_test.cpp", "test.h")):
                yield path


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    root = args.root.resolve()
    problems, count = [], 0
    for path in sources(root):
        text = uncommented(path.read_text(encoding="utf-8", errors="replace"))
        proofs = {normal(m.group("what")) for m in PROOF.finditer(text)}
        for m in DECLARATION.finditer(text):
            count += 1
            declared, name = normal(m.group("type")), m.group("name")
            if declared in proofs or f"decltype({name})" in proofs or f"decltype ( {name} )" in proofs:
                continue
            line = text.count("\n", 0, m.start()) + 1
            problems.append(f"{path.relative_to(root).as_posix()}:{line}: thread_local {name} has no "
                            f"static_assert(std::is_trivially_destructible_v<decltype({name})>) beside it")
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} thread_local problem(s)", file=sys.stderr)
        return 1
    print(f"{count} thread_local declarations, each trivially destructible")
    return 0


if __name__ == "__main__":
    sys.exit(main())
