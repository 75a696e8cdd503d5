#!/usr/bin/env python3
"""Runs the end-to-end cases of the corvane executable.

A case is a folder tests/cli/<command>/<case>/ holding:
  args       the arguments, one per line (absent: no arguments)
  stdin      optional standard input (absent: empty)
  env        optional KEY=VALUE lines added to a minimal environment (PATH, HOME)
  files/     optional tree copied into the case's fresh working directory
  setup      optional shell script run in the working directory before the command;
             it finds the executable under test in $CORVANE, so it can chain commands
  stdout     expected standard output (absent: empty)
  stdout-digest
             in place of stdout, for an output too large to keep: one line
             "sha256:<64 hex digits> <byte count>" of the expected standard output
  stderr     expected standard error (absent: empty)
  exit       expected exit code (absent: 0)
  closed     optional names of standard descriptors the command starts with closed,
             one a line: "stdin", "stdout" (its expected standard output is then empty)
  base       optional name of a sibling case whose inputs this case shares: its args,
             stdin, env and setup stand where this case has none of its own, and its
             files/ tree is laid down first, this case's own files/ over it
  patch      optional changes to a shared JSON input, one per line:
             <input> <JSON pointer> <JSON value>, where <input> is "stdin" or
             "files/<path>"; the changed document is written two-space indented when
             the original begins with "{" or "[" and a line break, compact otherwise,
             and ends with a line break when the original does
In args, env and the expected files, {work} stands for the working directory.
The args and env files are read as UTF-8, but a byte that is not valid UTF-8 is
passed on to the command unchanged, so a case can carry ill-formed text.
With CORVANE_UPDATE_CASES=1 the expected files are rewritten from the actual run.
"""
import difflib
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile


def read(path, default=b""):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return default


def show(data):
    return data.decode("utf-8", "backslashreplace").splitlines(keepends=True)


def input_chain(case_dir):
    """The case folder followed by the folders of its bases, nearest first."""
    chain = [case_dir]
    while os.path.exists(os.path.join(chain[-1], "base")):
        name = read(os.path.join(chain[-1], "base")).decode().strip()
        base = os.path.normpath(os.path.join(os.path.dirname(chain[-1]), name))
        if not name or base in chain or not os.path.isdir(base):
            raise ValueError("base %r of %s is not another case" % (name, chain[-1]))
        chain.append(base)
    return chain


def input_path(chain, name):
    """The nearest folder's input file of that name, or None."""
    for folder in chain:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            return path
    return None


def apply_patch(data, pointer, value):
    doc = json.loads(data)
    parts = [p.replace("~1", "/").replace("~0", "~") for p in pointer.split("/")[1:]]
    if not parts:
        doc = value
    else:
        node = doc
        for part in parts[:-1]:
            node = node[int(part)] if isinstance(node, list) else node[part]
        node[int(parts[-1]) if isinstance(node, list) else parts[-1]] = value
    indented = data.lstrip()[:2] in (b"{\n", b"[\n")
    text = json.dumps(doc, ensure_ascii=False, indent=2 if indented else None,
                      separators=(",", ": ") if indented else (",", ":"))
    return text.encode("utf-8", "surrogatepass") + (b"\n" if data.endswith(b"\n") else b"")


def lay_down_case(binary, case_dir, work, quiet_setup=True):
    """Lays the inputs of an end-to-end case down in `work`: its files, its patch
    applied, its setup script run with `binary` (its output shown unless
    `quiet_setup`); returns its arguments, standard input and environment."""
    chain = input_chain(case_dir)
    for folder in reversed(chain):
        files = os.path.join(folder, "files")
        if os.path.isdir(files):
            shutil.copytree(files, work, dirs_exist_ok=True, symlinks=True)
    stdin_path = input_path(chain, "stdin")
    stdin = read(stdin_path) if stdin_path else b""
    for line in read(os.path.join(case_dir, "patch")).decode("utf-8").splitlines():
        if not line.strip():
            continue
        target, pointer, value = line.split(" ", 2)
        value = json.loads(value)
        if target == "stdin":
            stdin = apply_patch(stdin, pointer, value)
        elif target.startswith("files/"):
            path = os.path.join(work, target[len("files/"):])
            with open(path, "rb") as f:
                data = f.read()
            with open(path, "wb") as f:
                f.write(apply_patch(data, pointer, value))
        else:
            raise ValueError("patch input %r is neither stdin nor files/<path>" % target)
    sub = lambda b: b.replace(b"{work}", work.encode())
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work}
    env_path = input_path(chain, "env")
    for line in sub(read(env_path) if env_path else b"").decode("utf-8", "surrogateescape").splitlines():
        if line.strip():
            key, _, value = line.partition("=")
            env[key] = value
    setup = input_path(chain, "setup")
    if setup:
        subprocess.run(["bash", setup], cwd=work, env=dict(env, CORVANE=binary), check=True,
                       capture_output=quiet_setup)
    args_path = input_path(chain, "args")
    args = sub(read(args_path) if args_path else b"").decode("utf-8", "surrogateescape").split("\n")
    if args and args[-1] == "":
        args.pop()
    return args, sub(stdin), env


def read_closed(case_dir):
    """The standard descriptors a case closes, from its own or its bases' closed file."""
    path = input_path(input_chain(case_dir), "closed")
    return read(path).decode().split() if path else []


def run_case(binary, case_dir, update):
    with tempfile.TemporaryDirectory(prefix="corvane-case-") as work:
        work = os.path.realpath(work)
        args, stdin, env = lay_down_case(binary, case_dir, work, quiet_setup=False)
        closed = [{"stdin": 0, "stdout": 1}[name] for name in read_closed(case_dir)]
        proc = subprocess.run([binary] + args, input=None if 0 in closed else stdin,
                              stdin=subprocess.DEVNULL if 0 in closed else None,
                              stdout=subprocess.DEVNULL if 1 in closed else subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=work, env=env, timeout=120,
                              preexec_fn=(lambda: [os.close(fd) for fd in closed]) if closed else None)
        if proc.stdout is None:
            proc.stdout = b""
        actual = {"stdout": proc.stdout, "stderr": proc.stderr, "exit": b"%d\n" % proc.returncode}
        # Normalise the working directory back to its placeholder for comparison.
        actual = {k: v.replace(work.encode(), b"{work}") for k, v in actual.items()}
        digest_path = os.path.join(case_dir, "stdout-digest")
        if os.path.exists(digest_path):
            out = actual.pop("stdout")
            actual["stdout-digest"] = b"sha256:%s %d\n" % (hashlib.sha256(out).hexdigest().encode(), len(out))
        if update:
            for name, data in actual.items():
                path = os.path.join(case_dir, name)
                if name == "exit" and data == b"0\n":
                    if os.path.exists(path):
                        os.remove(path)
                elif name != "exit" and data == b"":
                    if os.path.exists(path):
                        os.remove(path)
                else:
                    with open(path, "wb") as f:
                        f.write(data)
            return []
        failures = []
        for name in actual:
            default = b"0\n" if name == "exit" else b""
            want = read(os.path.join(case_dir, name), default)
            if name == "exit":
                want = want.strip() + b"\n"
            if want != actual[name]:
                diff = difflib.unified_diff(show(want), show(actual[name]), "expected " + name, "actual " + name)
                failures.append("".join(diff) or "%s differs\n" % name)
        return failures


def find_cases(root, pattern):
    """Returns (relative path, path) of every case below root whose path holds pattern."""
    cases = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        markers = ("args", "stdout", "stdout-digest", "stderr", "exit", "base")
        if "files" in dirnames and any(f in filenames for f in markers):
            dirnames.remove("files")
        if any(f in filenames for f in markers):
            rel = os.path.relpath(dirpath, root)
            if pattern in rel:
                cases.append((rel, dirpath))
    return cases


def main():
    if len(sys.argv) < 3:
        print("usage: run_cases.py <corvane binary> <cases dir> [filter]", file=sys.stderr)
        return 2
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    pattern = sys.argv[3] if len(sys.argv) > 3 else ""
    update = os.environ.get("CORVANE_UPDATE_CASES") == "1"
    cases = find_cases(root, pattern)
    failed = 0
    for rel, path in cases:
        try:
            failures = run_case(binary, path, update)
        except Exception as exc:  # a broken case is a failure, not a crash of the runner
            failures = ["case could not run: %s\n" % exc]
        if failures:
            failed += 1
            print("FAIL %s" % rel)
            for f in failures:
                sys.stdout.write("".join("    " + line for line in f.splitlines(keepends=True)))
                if not f.endswith("\n"):
                    print()
    print("%d end-to-end cases, %d passed, %d failed" % (len(cases), len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
