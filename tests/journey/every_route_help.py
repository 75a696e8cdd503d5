#!/usr/bin/env python3
"""Runs every route of every command family once with --help, and `help families`.

Each help answer must exit 0, print its usage on standard output and nothing on
standard error; the families together must name all 92 routes, each once.

Usage: every_route_help.py <corvane>
"""
import subprocess
import sys

BINARY = sys.argv[1]


def run(*args):
    return subprocess.run([BINARY, *args], capture_output=True, text=True)


def main():
    families = run("help", "families")
    if families.returncode != 0:
        sys.exit("help families exited %d" % families.returncode)
    ids = [line.split("\t")[0].strip() for line in families.stdout.splitlines()
           if line.startswith("  ") and not line.startswith("    ") and "\t" in line]
    routes = []
    for family in ids:
        listing = run("help", "family", family)
        lines = listing.stdout.splitlines()
        commands = lines[lines.index("Commands:") + 1:]
        routes += [line.strip() for line in commands if line.startswith("  ") and not line.startswith("    ")]
    failures = []
    if len(routes) != 92 or len(set(routes)) != 92:
        failures.append("the families name %d routes (%d distinct), not 92" % (len(routes), len(set(routes))))
    for route in routes:
        answer = run(*route.split(), "--help")
        if answer.returncode != 0 or not answer.stdout.startswith("Usage:\n") or answer.stderr:
            failures.append("%s --help: exit %d, %r" % (route, answer.returncode, answer.stderr[:200]))
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
