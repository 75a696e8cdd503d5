#!/usr/bin/env python3
"""Runs `requirement-browser-server --serve` as a real process over loopback.

Servers on a workspace with a diff and a graph, and on one without:
  - the diff and graph windows (the whole projection, a later offset, a window
    that omits records) and 404 for both routes without them;
  - a second server on a port already taken exits 1 with exactly one diagnostic
    line and nothing on standard output, while the first keeps answering;
  - SIGINT with idle kept-alive and silent connections open ends the browse
    session with exit 0 well within the close deadlines (5 s graceful, then 5 s
    for the serving task), and the idle connections are closed;
  - SIGTERM while a request is stalled mid-body: the graceful close gives up
    after its 5 s, the connection is force-closed, and the exit is still 0;
  - a request with a header field too long to parse (its value, its name, the
    Host or a Cookie) is answered 400 on its own connection, and the process
    goes on serving;
  - a one-shot session cancelled from the page prints the "cancelled" packet
    and exits 1 without a diagnostic;
  - a server that cannot start a thread for a connection refuses that one,
    keeps serving, and still ends with exit 0 on SIGINT.
The capability each server put into its page never appears on standard output
or standard error. Every wait is bounded.

Usage: browser_server_flow.py <corvane>
"""
import http.client
import json
import os
import re
import resource
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

BINARY = sys.argv[1]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORKSPACE = os.path.join(SOURCE, "internal/command/requirementbrowser/testdata/workspace.json")
DIFF = os.path.join(SOURCE, "tests/cli/requirement-semantic-diff/main-road/files/diff.json")
CAPABILITY_META = 'name="tessal-browser-capability" content="'
URL_PREFIX = "Tessal requirement browser: "
FAILURES = []
# Every capability seen, and every byte any server process wrote.
CAPABILITIES = []
OUTPUTS = []
# Every server process started, killed at the end whatever happened.
PROCESSES = []


def check(name, condition, detail=""):
    if not condition:
        FAILURES.append(f"{name}: {detail}")


def write_workspaces(directory):
    """The plain test workspace, and the same one with a diff and a graph."""
    with open(WORKSPACE) as f:
        plain = json.load(f)
    with open(DIFF) as f:
        base = json.load(f)["baseContext"]
    full = dict(plain)
    context = plain["context"]
    full["diffInput"] = {"baseContext": base, "currentContext": context, "diffId": "flow.diff", "schemaVersion": 3}
    full["graphInput"] = {"context": context, "graphId": "flow.graph", "schemaVersion": 3}
    paths = []
    for name, value in (("plain.json", plain), ("full.json", full)):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            json.dump(value, f)
        paths.append(path)
    return paths


class Server:
    """A started server process and the page's side of the protocol."""

    def __init__(self, args, env=None, opened=None):
        """Starts the server; `opened` names the file where a stand-in opener records the URL."""
        self.proc = subprocess.Popen([BINARY, "requirement-browser-server", "--view", "workspace", *args, "--serve"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        PROCESSES.append(self.proc)
        self.out = b""
        self.capability = ""
        if opened is None:
            line = self.proc.stdout.readline().decode()
            self.out = line.encode()
            check("the URL line", line.startswith(URL_PREFIX + "http://127.0.0.1:") and line.endswith("/\n"), line)
            url = line[len(URL_PREFIX):].strip()
        else:
            deadline = time.monotonic() + 20
            while not os.path.exists(opened) and time.monotonic() < deadline and self.proc.poll() is None:
                time.sleep(0.05)
            assert os.path.exists(opened), "the session did not open the browser"
            with open(opened) as f:
                url = f.read()
        self.authority = url[len("http://"):-1]
        host, port = self.authority.rsplit(":", 1)
        self.host, self.port = host, int(port)
        status, page = self.request("GET", "/")
        assert status == 200, status
        at = page.index(CAPABILITY_META) + len(CAPABILITY_META)
        self.capability = page[at:at + 43]
        CAPABILITIES.append(self.capability)
        status, manifest = self.request("GET", "/api/v1/manifest")
        assert status == 200, manifest
        self.manifest = json.loads(manifest)

    def request(self, method, path, body=None, conn=None):
        own = conn is None
        conn = conn or http.client.HTTPConnection(self.host, self.port, timeout=10)
        headers = {"Host": self.authority}
        if method == "POST":
            headers.update({"Origin": "http://" + self.authority, "Content-Type": "application/json"})
        if path != "/":
            headers["X-Tessal-Browser-Capability"] = self.capability
        data = None if body is None else json.dumps(body, separators=(",", ":")).encode()
        conn.request(method, path, body=data, headers=headers)
        reply = conn.getresponse()
        text = reply.read().decode()
        if own:
            conn.close()
        return reply.status, text

    def data(self, path, query=None):
        body = {"requestId": "flow.1", "snapshotId": self.manifest["snapshotId"]}
        if query is not None:
            body["query"] = query
        status, text = self.request("POST", path, body)
        return status, (json.loads(text) if status == 200 else text)

    def finish(self, timeout):
        """Waits for the exit; returns (exit code, stdout, stderr, seconds waited)."""
        started = time.monotonic()
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        took = time.monotonic() - started
        out = self.out + out
        OUTPUTS.extend([out, err])
        return self.proc.returncode, out.decode(), err.decode(), took


def projections(full, plain):
    check("manifest flags", (full.manifest["diffAvailable"], full.manifest["graphAvailable"]) == (True, True) and
          (plain.manifest["diffAvailable"], plain.manifest["graphAvailable"]) == (False, False),
          (full.manifest, plain.manifest))
    for route in ("/api/v1/diff", "/api/v1/graph"):
        status, text = plain.data(route)
        check(f"{route} without it", (status, text) == (404, ""), (status, text))

    status, whole = full.data("/api/v1/diff")
    check("diff answered", status == 200, whole)
    if status != 200:
        return
    p = whole["projection"]
    count = p["availableChangeCount"]
    check("whole diff", whole["state"] == "complete" and p["sourceDiffId"] == "flow.diff" and count >= 3 and
          p["selectedChangeCount"] == count and len(p["changes"]) == count and whole["requestId"] == "flow.1" and
          whole["snapshotId"] == full.manifest["snapshotId"], whole)
    status, tail = full.data("/api/v1/diff", {"offset": count - 2, "maxRecords": 5})
    t = tail["projection"] if status == 200 else {}
    check("diff at a later offset", status == 200 and tail["state"] == "partial_with_omissions" and
          t["selectedChangeCount"] == 2 and t["omittedChangeCount"] == count - 2 and
          t["changes"] == p["changes"][count - 2:], tail)
    status, head = full.data("/api/v1/diff", {"maxRecords": 1})
    check("diff window of one", status == 200 and head["state"] == "partial_with_omissions" and
          head["projection"]["changes"] == p["changes"][:1] and
          head["projection"]["omittedChangeCount"] == count - 1, head)

    status, whole = full.data("/api/v1/graph")
    check("graph answered", status == 200, whole)
    if status != 200:
        return
    g = whole["projection"]
    nodes = g["availableNodeCount"]
    check("whole graph", whole["state"] == "complete" and g["sourceGraphId"] == "flow.graph" and nodes >= 3 and
          g["selectedNodeCount"] == nodes and g["omittedNodeCount"] == 0, whole)
    status, one = full.data("/api/v1/graph", {"maxRecords": 1})
    o = one["projection"] if status == 200 else {}
    check("graph window of one", status == 200 and one["state"] == "partial_with_omissions" and
          o["primaryNodeCount"] == 1 and o["omittedPrimaryNodeCount"] == nodes - 1 and
          o["omittedNodeCount"] == nodes - o["selectedNodeCount"], one)
    status, later = full.data("/api/v1/graph", {"offset": 1, "maxRecords": 1})
    check("graph at a later offset", status == 200 and later["projection"]["primaryNodeIds"] != o["primaryNodeIds"] and
          later["projection"]["primaryNodeIds"][0] in [n["nodeId"] for n in g["nodes"]], later)
    status, past = full.data("/api/v1/graph", {"offset": nodes + 5})
    check("graph past the end", status == 200 and past["state"] == "partial_with_omissions" and
          past["projection"]["primaryNodeIds"] == [] and past["projection"]["selectedNodeCount"] == 0, past)
    status, text = full.data("/api/v1/graph", {"offset": -1})
    check("graph with a negative offset", (status, text) == (400, "request rejected\n"), (status, text))


def raw_exchange(server, request):
    """Sends `request` on a connection of its own; returns every byte until the server closes it."""
    with socket.create_connection((server.host, server.port), timeout=10) as sock:
        sock.sendall(request)
        reply = b""
        try:
            while chunk := sock.recv(65536):
                reply += chunk
        except (ConnectionResetError, socket.timeout) as e:
            reply += repr(e).encode()
    return reply


def oversized_header_fields(server):
    big = "a" * 65534
    for name, fields in (("a long field value", ["Host: x", "X: " + big]),
                         ("a long field name", ["Host: " + server.authority, big + ": 1"]),
                         ("a long Host", ["Host: " + big]),
                         ("a long Cookie", ["Host: " + server.authority, "Cookie: c=" + big])):
        request = "GET / HTTP/1.1\r\n" + "".join(field + "\r\n" for field in fields) + "\r\n"
        reply = raw_exchange(server, request.encode())
        check(f"{name} is answered 400", reply.startswith(b"HTTP/1.1 400 ") and reply.endswith(b"\r\n\r\nbad request\n"),
              reply[:200])
        check(f"the server still runs after {name}", server.proc.poll() is None, server.proc.returncode)
    status, _ = server.request("GET", "/healthz")
    check("the server answers after the oversized header fields", status == 200, status)


def second_server_on_the_same_port(first, workspace):
    proc = subprocess.run([BINARY, "requirement-browser-server", "--view", "workspace", "--input", workspace,
                           "--serve", "--port", str(first.port)], capture_output=True, timeout=30)
    OUTPUTS.extend([proc.stdout, proc.stderr])
    err = proc.stderr.decode()
    check("the second server exits 1", proc.returncode == 1, proc.returncode)
    check("nothing on its standard output", proc.stdout == b"", proc.stdout)
    check("exactly one diagnostic line", err.count("\n") == 1 and err.endswith("\n") and
          "address already in use" in err, err)
    status, _ = first.request("GET", "/healthz")
    check("the first still answers its health route", status == 200, status)
    status, answer = first.data("/api/v1/requirements", {})
    check("the first still answers a data route", status == 200 and answer["state"] == "complete", answer)


def interrupt_with_idle_connections(server):
    # Kept-alive connections after one answer each, and connections that never send a byte.
    kept = []
    for _ in range(6):
        conn = http.client.HTTPConnection(server.host, server.port, timeout=10)
        status, _ = server.request("GET", "/healthz", conn=conn)
        check("kept-alive request", status == 200, status)
        kept.append(conn)
    silent = [socket.create_connection((server.host, server.port), timeout=10) for _ in range(3)]
    server.proc.send_signal(signal.SIGINT)
    code, out, err, took = server.finish(timeout=15)
    check("SIGINT exits 0", code == 0, (code, err))
    check("SIGINT ends the session quickly despite idle connections", took < 3, took)
    check("browse prints only the URL line", out.count("\n") == 1 and out.startswith(URL_PREFIX), out)
    check("browse writes nothing to standard error", err == "", err)
    for sock in [c.sock for c in kept] + silent:
        sock.settimeout(5)
        try:
            check("an idle connection is closed", sock.recv(1) == b"")
        except (ConnectionResetError, socket.timeout) as e:
            check("an idle connection is closed", isinstance(e, ConnectionResetError), e)
        sock.close()


def terminate_with_a_stalled_request(server):
    # A request whose body never comes holds the graceful close for its 5 s;
    # then every connection is force-closed and the session still ends cleanly.
    busy = socket.create_connection((server.host, server.port), timeout=10)
    busy.sendall(("POST /api/v1/requirements HTTP/1.1\r\nHost: %s\r\nOrigin: http://%s\r\n"
                  "Content-Type: application/json\r\nX-Tessal-Browser-Capability: %s\r\nContent-Length: 100\r\n\r\n{"
                  % (server.authority, server.authority, server.capability)).encode())
    time.sleep(0.2)
    server.proc.send_signal(signal.SIGTERM)
    code, out, err, took = server.finish(timeout=20)
    check("SIGTERM after a forced close exits 0", (code, err) == (0, ""), (code, err))
    check("the forced close comes after the graceful deadline, within both", 4.5 < took < 10.5, took)
    busy.close()


def out_of_threads(workspace):
    # The server's address space is capped just above what it uses, so that only
    # a few dozen connection threads fit. The connections past that are answered
    # 503 one by one; the server keeps serving and still ends cleanly.
    server = Server(["--input", workspace])
    with open(f"/proc/{server.proc.pid}/status") as f:
        used = int(re.search(r"VmSize:\s*(\d+) kB", f.read()).group(1)) * 1024
    resource.prlimit(server.proc.pid, resource.RLIMIT_AS, (used + (256 << 20), resource.RLIM_INFINITY))
    silent = []
    for _ in range(300):
        try:
            silent.append(socket.create_connection((server.host, server.port), timeout=10))
        except OSError as e:
            check("the server keeps accepting", False, e)
            break
    time.sleep(0.5)
    refused = unanswered = 0
    for sock in silent:
        sock.setblocking(False)
        try:
            reply = sock.recv(4096)
            refused += reply.startswith(b"HTTP/1.1 503 ")
            unanswered += not reply.startswith(b"HTTP/1.1 503 ")
        except BlockingIOError:
            pass
        except ConnectionResetError:
            unanswered += 1
        sock.close()
    check("connections past the thread limit are answered 503", refused > 0, refused)
    check("no connection past the thread limit ends unanswered", unanswered == 0, unanswered)
    status = None
    deadline = time.monotonic() + 10
    while status != 200 and time.monotonic() < deadline:
        try:
            status, _ = server.request("GET", "/healthz")
        except OSError:
            time.sleep(0.1)
    check("the server answers once threads are free again", status == 200, status)
    server.proc.send_signal(signal.SIGINT)
    code, _, err, took = server.finish(timeout=15)
    check("a server that ran out of threads exits 0 on SIGINT", (code, err) == (0, "") and took < 3, (code, err, took))


def one_shot_cancelled(directory, workspace):
    bin_dir = os.path.join(directory, "bin")
    os.makedirs(bin_dir)
    record = os.path.join(directory, "opened-url")
    opener = os.path.join(bin_dir, "xdg-open")
    with open(opener, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s' \"$1\" > '{record}.tmp' && mv '{record}.tmp' '{record}'\n")
    os.chmod(opener, stat.S_IRWXU)
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
    server = Server(["--input", workspace, "--open", "--session-mode", "one-shot-question"], env, record)
    status, text = server.request("POST", "/api/v1/cancel",
                                  {"requestId": "flow.cancel", "snapshotId": server.manifest["snapshotId"]})
    check("cancel answered 200", status == 200, text)
    code, out, err, _ = server.finish(timeout=15)
    check("a cancelled session exits 1 without a diagnostic", (code, err) == (1, ""), (code, err))
    lines = out.splitlines()
    check("exactly one packet line", len(lines) == 1, out)
    if len(lines) == 1:
        packet = json.loads(lines[0])
        check("the cancelled packet", packet["state"] == "cancelled" and
              packet["snapshotRefs"] == [{"role": "current", "snapshotId": server.manifest["snapshotId"]}], packet)


def main():
    try:
        with tempfile.TemporaryDirectory() as directory:
            plain_path, full_path = write_workspaces(directory)
            full = Server(["--input", full_path])
            plain = Server(["--input", plain_path])
            projections(full, plain)
            oversized_header_fields(full)
            second_server_on_the_same_port(full, plain_path)
            interrupt_with_idle_connections(full)
            terminate_with_a_stalled_request(plain)
            one_shot_cancelled(directory, plain_path)
            out_of_threads(plain_path)
    finally:
        for proc in PROCESSES:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
    check("capabilities are distinct", len(set(CAPABILITIES)) == len(CAPABILITIES) == 4, CAPABILITIES)
    for capability in CAPABILITIES:
        check("no capability on standard output or standard error",
              all(capability.encode() not in output for output in OUTPUTS))
    for failure in FAILURES:
        print("FAIL", failure)
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
