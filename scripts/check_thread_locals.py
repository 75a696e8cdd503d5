#!/usr/bin/env python3
"""Checks that the linked program registers no thread_local destructor.

A thread_local object with a destructor makes the C library register that
destructor at the object's first use on each thread, which allocates; when it
cannot, the C library aborts the process ("failed to register TLS destructor")
instead of letting the allocator end it in one line. Scratch that must outlive
a call is lent from concurrent::Spares instead.

The compiler registers such a destructor by a call of __cxa_thread_atexit (the
C++ runtime's, which calls the C library's __cxa_thread_atexit_impl). So the
proof is read from the linked executable, whatever the sources spell: neither
symbol may appear in its symbol table (`nm`), defined or wanted. A static C++
runtime links in its member only when something calls it. When one appears,
the check names the functions that call it (`objdump -d`).

  scripts/check_thread_locals.py --binary build/release/cmd/corvane/corvane
"""

import argparse
import re
import shutil
import subprocess
import sys

REGISTRATIONS = ("__cxa_thread_atexit", "__cxa_thread_atexit_impl")


def symbols(binary):
    """Returns the names of the executable's symbols, static and dynamic, without versions."""
    names = set()
    for flags in ([], ["-D"]):
        proc = subprocess.run(["nm"] + flags + [binary], capture_output=True, text=True)
        if proc.returncode != 0 and "no symbols" not in proc.stderr:
            raise RuntimeError(proc.stderr.strip() or "nm failed")
        for line in proc.stdout.splitlines():
            fields = line.split()
            if fields:
                names.add(fields[-1].split("@")[0])
    return names


def callers(binary, symbol):
    """Returns the demangled names of the functions whose code calls `symbol`."""
    if shutil.which("objdump") is None:
        return []
    proc = subprocess.run(["objdump", "-d", "-C", "--no-show-raw-insn", binary], capture_output=True, text=True)
    found, current = [], None
    # A call, or a jump where the call is the function's last (a tail call).
    call = re.compile(r"\b(call|jmp)\w*\s+[0-9a-f]+\s+<" + re.escape(symbol) + r"(@plt)?>")
    for line in proc.stdout.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            current = m.group(1)
        elif current and "@plt" not in current and call.search(line) and current not in found:
            found.append(current)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the linked optimised executable")
    args = parser.parse_args()
    if shutil.which("nm") is None:
        print("nm is not installed", file=sys.stderr)
        return 1
    try:
        present = [s for s in REGISTRATIONS if s in symbols(args.binary)]
    except RuntimeError as failure:
        print(f"{args.binary}: {failure}", file=sys.stderr)
        return 1
    if not present:
        print(f"{args.binary}: no thread_local destructor is registered")
        return 0
    for symbol in present:
        print(f"{args.binary}: links {symbol}: a thread_local object has a destructor", file=sys.stderr)
        for name in callers(args.binary, symbol):
            print(f"  called from {name}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
