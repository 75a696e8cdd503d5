#!/usr/bin/env python3
"""Checks that every package includes only what it may.

A package is a directory internal/kernel/<name>/ or internal/command/<name>/
holding a CMakeLists.txt that calls corvane_package(<name> ... DEPS ...). The
packages are found by scanning, so a new one is checked without being listed.

The rules, for every quoted #include of the sources and headers:
  - a package includes another package only when its DEPS name it (test
    sources may also include what TEST_LIBS links, as corvane_<name>);
  - of another package only the public header <name>/<name>.h is included, or,
    from test sources, a test helper header of that package (*test.h);
  - kernel packages include no command package, and no package includes the
    front door (internal/app), which is built on them;
  - the front door, cmd/, tests/ and bench/ may include any package but, like
    the packages, only its public headers.
DEPS must name existing packages, and a kernel package may not declare a
command package.

  scripts/check_package_deps.py [--root DIR]   # exits 1 and lists each violation
"""

import argparse
import pathlib
import re
import sys

KINDS = ("kernel", "command")
SOURCE_SUFFIXES = {".h", ".cpp", ".cc", ".hpp", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CALL = re.compile(r"corvane_package\s*\((.*?)\)", re.S)
KEYWORDS = {"SOURCES", "DEPS", "LIBS", "TEST_SOURCES", "TEST_LIBS"}


class Package:
    def __init__(self, kind, name, directory, deps, test_libs, test_sources):
        self.kind = kind
        self.name = name
        self.directory = directory
        self.deps = deps
        self.test_libs = test_libs
        self.test_sources = test_sources


def parse_call(text):
    """Returns (name, {keyword: [values]}) of the first corvane_package call, or None."""
    text = re.sub(r"#[^\n]*", "", text)
    match = CALL.search(text)
    if not match:
        return None
    tokens = match.group(1).split()
    if not tokens:
        return None
    fields = {k: [] for k in KEYWORDS}
    current = None
    for token in tokens[1:]:
        if token in KEYWORDS:
            current = token
        elif current:
            fields[current].append(token)
    return tokens[0], fields


def discover(root):
    """Returns package name to Package, and a list of problems found on the way."""
    packages, problems = {}, []
    for kind in KINDS:
        for listfile in sorted((root / "internal" / kind).glob("*/CMakeLists.txt")):
            directory = listfile.parent
            parsed = parse_call(listfile.read_text(encoding="utf-8"))
            rel = listfile.relative_to(root)
            if parsed is None:
                problems.append(f"{rel}: no corvane_package() call")
                continue
            name, fields = parsed
            if name != directory.name:
                problems.append(f"{rel}: package {name} is declared in directory {directory.name}")
            for token in fields["DEPS"]:
                if "$" in token:
                    problems.append(f"{rel}: DEPS must name packages literally, not {token}")
            test_libs = {t[len("corvane_"):] for t in fields["TEST_LIBS"] if t.startswith("corvane_")}
            packages[directory.name] = Package(kind, directory.name, directory, set(fields["DEPS"]), test_libs,
                                               set(fields["TEST_SOURCES"]))
    for package in packages.values():
        rel = (package.directory / "CMakeLists.txt").relative_to(root)
        for dep in sorted(package.deps | package.test_libs):
            if dep not in packages:
                problems.append(f"{rel}: {dep} is not a package")
            elif package.kind == "kernel" and packages[dep].kind == "command" and dep in package.deps:
                problems.append(f"{rel}: kernel package {package.name} declares command package {dep}")
    return packages, problems


def target_of(root, path, include):
    """Returns (area, name, header) that an include names: area is "kernel", "command", "app" or None."""
    candidates = [pathlib.PurePosixPath(include)]
    resolved = (path.parent / include).resolve()
    try:
        candidates.append(pathlib.PurePosixPath(resolved.relative_to(root.resolve()).as_posix()))
    except ValueError:
        pass
    for candidate in candidates:
        parts = candidate.parts
        if len(parts) >= 4 and parts[0] == "internal" and parts[1] in KINDS:
            return parts[1], parts[2], "/".join(parts[3:])
        if len(parts) >= 3 and parts[0] == "internal" and parts[1] == "app":
            return "app", "app", "/".join(parts[2:])
        if candidate.is_absolute():
            continue
    return None, None, None


def is_test_file(package, path):
    return (path.name.endswith("_test.cpp") or path.name.endswith("test.h") or
            (package is not None and path.name in package.test_sources))


def check_file(root, packages, owner, path, problems):
    """Checks one file; `owner` is its Package, "app", or None for cmd/, tests/ and bench/."""
    package = owner if isinstance(owner, Package) else None
    test = is_test_file(package, path)
    rel = path.relative_to(root)
    try:
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError as e:
        problems.append(f"{rel}: cannot read: {e}")
        return
    for number, line in enumerate(lines, 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        include = match.group(1)
        area, name, header = target_of(root, path, include)
        where = f"{rel}:{number}: {include}"
        if area is None:
            continue
        if area == "app":
            if package is not None:
                problems.append(f"{where}: package {package.name} includes front-door code")
            continue
        if package is not None and name == package.name:
            continue
        if name not in packages:
            problems.append(f"{where}: no package {name}")
            continue
        if package is not None and package.kind == "kernel" and area == "command":
            problems.append(f"{where}: kernel package {package.name} includes command package {name}")
            continue
        public = header == f"{name}.h" or (test and header.endswith("test.h"))
        if not public:
            problems.append(f"{where}: {header} is internal to package {name}")
        if package is not None:
            allowed = package.deps | (package.test_libs if test else set())
            if name not in allowed:
                kind = "DEPS or TEST_LIBS" if test else "DEPS"
                problems.append(f"{where}: package {package.name} does not declare {name} in its {kind}")


def sources_below(directory):
    if not directory.is_dir():
        return []
    return sorted(p for p in directory.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=pathlib.Path(__file__).resolve().parent.parent, type=pathlib.Path)
    args = parser.parse_args()
    root = args.root.resolve()
    packages, problems = discover(root)
    for package in packages.values():
        for path in sources_below(package.directory):
            check_file(root, packages, package, path, problems)
    for path in sources_below(root / "internal" / "app"):
        check_file(root, packages, "app", path, problems)
    for top in ("cmd", "tests", "bench"):
        for path in sources_below(root / top):
            check_file(root, packages, None, path, problems)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        print(f"{len(problems)} package dependency problem(s)", file=sys.stderr)
        return 1
    print(f"{len(packages)} packages: every include is declared and public")
    return 0


if __name__ == "__main__":
    sys.exit(main())
