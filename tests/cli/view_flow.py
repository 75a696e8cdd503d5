#!/usr/bin/env python3
"""Runs `view` end to end on an adopted temporary repository.

The repository is materialized through the real executable (`adopt plan`,
`adopt materialize plan`, `apply`). Then: the plan without --serve (no socket
is opened), the refusals of a repository that is not adopted, a browse session
ended by SIGINT, and a one-shot reviewer session driven over loopback HTTP: a
stand-in `xdg-open` on PATH records the URL, the test reads the capability from
the page, sends a request with a header field too long to parse (answered 400,
the session goes on), takes an invariant from the requirements route, posts a
handoff and expects exactly one "submitted" packet on standard output and exit
code 0.
Every wait is bounded.

Usage: view_flow.py <corvane>
"""
import http.client
import json
import os
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

import flowlib

BINARY = sys.argv[1]
FAILURES = []
SESSION_FAILED = "view could not complete the browser session; use next with the same --repo-root\n"
NOT_ADMITTED = "view requires a complete admitted project; use next with the same --repo-root\n"


def run(*args, env=None):
    proc = subprocess.run([BINARY, *args], capture_output=True, env=env, timeout=60)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def check(name, condition, detail=""):
    if not condition:
        FAILURES.append(f"{name}: {detail}")


def adopt(root):
    path, _ = flowlib.materialization_request(run, root)
    code, out, err = run(*flowlib.apply_args(run, root, path))
    assert code == 0, out + err


def plans(root, bare):
    code, out, err = run("view", "--repo-root", root)
    check("plan exits 0", code == 0 and err == "", err)
    plan = json.loads(out)
    expected = {
        "authority": "presentation_adapter_plan", "host": "127.0.0.1", "planKind": "tessal.requirement-browser-server-plan",
        "port": 0, "portSelection": "ephemeral", "renderedAuthority": "presentation_adapter",
        "renderedViewKind": "tessal.requirement-workspace", "schemaVersion": 1, "url": None, "view": "workspace",
    }
    check("plan keys", sorted(plan) == sorted([*expected, "htmlByteLength", "nonClaims"]), sorted(plan))
    for key, value in expected.items():
        check(f"plan {key}", plan.get(key) == value, plan.get(key))
    check("plan non-claims", len(plan["nonClaims"]) == 6, plan["nonClaims"])
    for args, url in ((["--host", "::1", "--port", "8080"], "http://[::1]:8080/"),
                      (["--port", "80"], "http://127.0.0.1/")):
        code, out, err = run("view", "--repo-root", root, *args)
        check(f"plan url {url}", code == 0 and json.loads(out)["url"] == url and
              json.loads(out)["portSelection"] == "fixed", out + err)
    # A repository without a project: the plan names the cause, a session only
    # the fixed line, and nothing reaches standard output.
    for args, line in (([], NOT_ADMITTED), (["--serve"], SESSION_FAILED),
                       (["--serve", "--open", "--session-mode", "one-shot-question"], SESSION_FAILED)):
        code, out, err = run("view", "--repo-root", bare, *args)
        check(f"refusal {args}", (code, out, err) == (1, "", line), (code, out, err))


def stand_in_opener(directory):
    """A PATH with an `xdg-open` that records its argument and exits."""
    bin_dir = os.path.join(directory, "bin")
    os.makedirs(bin_dir)
    record = os.path.join(directory, "opened-url")
    script = os.path.join(bin_dir, "xdg-open")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s' \"$1\" > '{record}.tmp' && mv '{record}.tmp' '{record}'\n")
    os.chmod(script, stat.S_IRWXU)
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    return env, record


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return None


def read_file(path):
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


class Page:
    """The page's side of the protocol: the capability from "/", then the API."""

    def __init__(self, url):
        self.authority = url[len("http://"):-1]
        host, port = self.authority.rsplit(":", 1)
        self.host, self.port = host, int(port)
        status, body = self.request("GET", "/")
        assert status == 200, status
        meta = 'name="tessal-browser-capability" content="'
        at = body.index(meta) + len(meta)
        self.capability = body[at:at + 43]

    def request(self, method, path, body=None, capability=True):
        conn = http.client.HTTPConnection(self.host, self.port, timeout=10)
        headers = {"Host": self.authority}
        if method == "POST":
            headers.update({"Origin": "http://" + self.authority, "Content-Type": "application/json"})
        if capability and path != "/":
            headers["X-Tessal-Browser-Capability"] = self.capability
        data = None if body is None else json.dumps(body, separators=(",", ":")).encode()
        conn.request(method, path, body=data, headers=headers)
        reply = conn.getresponse()
        text = reply.read().decode()
        conn.close()
        return reply.status, text

    def raw(self, request):
        """Sends `request` on a connection of its own; returns every byte until the server closes it."""
        with socket.create_connection((self.host, self.port), timeout=10) as sock:
            sock.sendall(request)
            reply = b""
            try:
                while chunk := sock.recv(65536):
                    reply += chunk
            except (ConnectionResetError, socket.timeout) as e:
                reply += repr(e).encode()
        return reply


def one_shot(root, directory):
    env, record = stand_in_opener(directory)
    proc = subprocess.Popen([BINARY, "view", "--repo-root", root, "--serve", "--open", "--session-mode",
                             "one-shot-question", "--session-timeout-seconds", "120"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        url = wait_for(lambda: read_file(record), 20)
        check("one-shot opens the browser", url is not None and url.startswith("http://127.0.0.1:") and
              url.endswith("/"), url)
        if url is None:
            return
        page = Page(url)
        check("capability in the page", len(page.capability) == 43 and page.capability not in url, page.capability)
        status, _ = page.request("GET", "/api/v1/manifest", capability=False)
        check("manifest without the capability is refused", status == 403, status)
        status, text = page.request("GET", "/api/v1/manifest")
        manifest = json.loads(text)
        check("manifest", status == 200 and manifest["workspaceId"] and manifest["requirementCount"] > 0, text)
        snapshot = manifest["snapshotId"]
        reply = page.raw(b"GET / HTTP/1.1\r\nHost: x\r\nX: " + b"a" * 65534 + b"\r\n\r\n")
        check("an oversized header field is answered 400", reply.startswith(b"HTTP/1.1 400 "), reply[:200])
        check("the one-shot session survives an oversized header field", proc.poll() is None, proc.returncode)
        status, text = page.request("POST", "/api/v1/requirements",
                                    {"query": {}, "requestId": "r1", "snapshotId": snapshot})
        check("requirements page", status == 200, text)
        row = json.loads(text)["projection"]["requirements"][0]
        question = {"annotations": [{"anchorId": row["anchor"]["anchorId"], "endCodePoint": 1,
                                     "exactQuote": row["invariant"][0], "question": "Why this bound?",
                                     "startCodePoint": 0}]}
        status, answer = page.request("POST", "/api/v1/handoff", question)
        check("handoff answered 200", status == 200, answer)
        out, err = proc.communicate(timeout=15)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    lines = out.decode().splitlines()
    check("one-shot exits 0", proc.returncode == 0, proc.returncode)
    check("one-shot writes nothing to standard error", err == b"", err)
    check("exactly one packet line", len(lines) == 1, out)
    if len(lines) == 1:
        packet = json.loads(lines[0])
        check("the packet is submitted", packet["state"] == "submitted", packet)
        check("the packet is compact", lines[0] == json.dumps(packet, separators=(",", ":"), sort_keys=True,
                                                             ensure_ascii=False), lines[0])
        check("the answer is the packet", answer.rstrip("\n") == lines[0], answer)
        check("the packet refers to the snapshot",
              packet.get("snapshotRefs") == [{"role": "current", "snapshotId": snapshot}], packet)
        check("the packet holds no capability", page.capability not in lines[0])


def browse_then_interrupt(root):
    proc = subprocess.Popen([BINARY, "view", "--repo-root", root, "--serve"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        line = proc.stdout.readline().decode()
        check("browse prints the URL", line.startswith("Tessal requirement browser: http://127.0.0.1:"), line)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=15)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
    check("an interrupted browse session exits 0", (proc.returncode, out, err) == (0, b"", b""),
          (proc.returncode, out, err))


def main():
    with tempfile.TemporaryDirectory() as directory:
        root = os.path.join(directory, "repo")
        bare = os.path.join(directory, "bare")
        os.makedirs(root)
        os.makedirs(bare)
        adopt(root)
        plans(root, bare)
        browse_then_interrupt(root)
        one_shot(root, directory)
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
