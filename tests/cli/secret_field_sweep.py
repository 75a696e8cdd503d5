#!/usr/bin/env python3
"""Puts ordinary words and issued keys into every text field of every passing case.

  tests/cli/secret_field_sweep.py <corvane> [cases dir] [filter]

For each end-to-end case that exits 0, each text value of its JSON inputs (its
files and standard input) is replaced, one at a time, by words that hold a key
form's prefix letters (laughs_test.py, GHS_INTEGRITY_APP.rst, ...) and by issued
keys glued to a word. A word must never be refused as secret-like; a key must
never reach standard output or standard error. Prints each fault and a count;
exits 1 when there is one. Not part of the test run: it starts a process for
each field and value (some 150,000 over the passing cases, 9 minutes).

A word may still be refused where a command derives an identifier from it:
test-evidence-inventory lower-cases a verify command into its commandRef, and
"..._GHS_INTEGRITY_APP.rst" becomes "..._ghs_integrity_app_rst", a token form
at a word start in its vendor's case.
"""
import concurrent.futures
import json
import os
import subprocess
import sys
import tempfile

import run_cases

WORDS = ["tests/laughs_test.py", "Help/prop_tgt/GHS_INTEGRITY_APP.rst", "vendor/jquery.honeyjar.min.js",
         "test_laughs_loudly", "task-runner-config"]
KEYS = ["xsk-proj-Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5ObQz7p", "src/XGHP_ZQ4VN8BT2XLM0KD7RFYW3HSPC9JGAE1UI5OB",
        "keyAKIAIOSFODNN7EXAMPLE", "xghp_Zq4vN8bT2xLm0Kd7RfYw3HsPc9JgAe1Ui5Ob"]


def text_pointers(value, pointer=""):
    if isinstance(value, str):
        yield pointer
    elif isinstance(value, list):
        for i, item in enumerate(value):
            yield from text_pointers(item, f"{pointer}/{i}")
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from text_pointers(item, pointer + "/" + key.replace("~", "~0").replace("/", "~1"))


def json_inputs(work, stdin):
    """The JSON documents a laid-down case reads: (name, text), stdin as "-"."""
    found = []
    if stdin:
        found.append(("-", stdin))
    for top, _, files in os.walk(work):
        for name in files:
            if name.endswith(".json"):
                path = os.path.join(top, name)
                with open(path, "rb") as f:
                    found.append((path, f.read()))
    docs = []
    for name, data in found:
        try:
            docs.append((name, json.loads(data), data))
        except ValueError:
            pass
    return docs


def sweep_case(binary, rel, case_dir):
    faults, trials = [], 0
    with tempfile.TemporaryDirectory(prefix="corvane-sweep-") as work:
        args, stdin, env = run_cases.lay_down_case(binary, case_dir, work)
        baseline = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=work, env=env)
        says_secret_like = b"secret-like" in baseline.stdout + baseline.stderr
        for name, doc, original in json_inputs(work, stdin):
            for pointer in text_pointers(doc):
                for value in WORDS + KEYS:
                    data = run_cases.apply_patch(original, pointer, value)
                    if name == "-":
                        proc = subprocess.run([binary] + args, input=data, capture_output=True, cwd=work, env=env)
                    else:
                        with open(name, "wb") as f:
                            f.write(data)
                        proc = subprocess.run([binary] + args, input=stdin, capture_output=True, cwd=work, env=env)
                    trials += 1
                    out = proc.stdout + proc.stderr
                    where = f"{rel} {os.path.relpath(name, work) if name != '-' else 'stdin'}{pointer}"
                    if value in WORDS and b"secret-like" in out and not says_secret_like:
                        faults.append(f"word refused: {where} = {value}")
                    if value in KEYS and value.encode() in out:
                        faults.append(f"key shown: {where} = {value} (exit {proc.returncode})")
                if name != "-":
                    with open(name, "wb") as f:
                        f.write(original)
    return faults, trials


def main():
    binary = os.path.abspath(sys.argv[1])
    root = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.dirname(os.path.abspath(__file__))
    pattern = sys.argv[3] if len(sys.argv) > 3 else ""
    cases = []
    for rel, path in run_cases.find_cases(root, pattern):
        chain = run_cases.input_chain(path)
        exit_path = os.path.join(path, "exit")
        if os.path.exists(exit_path) and run_cases.read(exit_path).strip() != b"0":
            continue
        if run_cases.input_path(chain, "setup"):
            continue  # a case that builds its own tree changes it as it runs
        cases.append((rel, path))
    faults, trials = [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        for f, t in pool.map(lambda c: sweep_case(binary, *c), cases):
            faults += f
            trials += t
    for fault in faults:
        print(fault)
    print(f"{len(cases)} passing cases, {trials} field trials, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
