"""Runs one process and measures it: CPU (user + system), peak resident memory,
exit code and digests of its outputs, with a timeout.

The process is reaped with os.wait4 so that its own resource usage is read, not
that of the benchmark. Outputs are hashed while they stream, so an output of
gigabytes costs no memory here.

A child's peak memory starts at its parent's resident size at the fork (Linux
carries it over to the exec'd program). So run() takes the peak from
/usr/bin/time (own_peak, the default), which forks the command from its own
process of about 1.5 MB: the figure is the command's own peak. Without
/usr/bin/time (TIME is None) the peak is that of the process forked from the
launcher, which starts at the launcher's resident size (12 to 24 MB as it
serves): above the command's own on an input of a few megabytes, and a row
of such an input reads low by that floor.

The measured processes are started by small launcher processes made before
the benchmark grows: start_launcher() once (with the number of processes
that may run at once), then run() goes through a free one. The CPU figure is
the launched process's with its waited-for children: the command's, and with
own_peak /usr/bin/time's own fork and exec besides (about a millisecond).

A terminating signal stops the benchmark through abort(): every process it
started is stopped (a launcher kills the process it measures, then exits) and
every run() waiting or yet to come raises Aborted, so that the callers'
threads unwind through their clean-ups without starting more work.
"""
import hashlib
import json
import os
import queue
import re
import resource
import sys
import signal
import subprocess
import tempfile
import threading
import time

# The tool an own_peak run reads the command's peak memory from (None: absent,
# and such a run falls back to the launcher's figure).
TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


class Run:
    """One measured process. cpu in seconds, rss in bytes; timed_out when killed."""

    def __init__(self, cpu, rss, exit_code, stdout_digest, stderr_digest, stderr_head, timed_out):
        self.cpu = cpu
        self.rss = rss
        self.exit_code = exit_code
        self.stdout_digest = stdout_digest
        self.stderr_digest = stderr_digest
        self.stderr_head = stderr_head
        self.timed_out = timed_out

    def outcome(self):
        """What two binaries must agree on: exit code and both outputs."""
        return (self.exit_code, self.stdout_digest, self.stderr_digest)


def _drain(stream, digest, head, keep, copy=None):
    count = 0
    while True:
        block = stream.read(1 << 20)
        if not block:
            break
        digest.update(block)
        if copy:
            copy.write(block)
        if count < keep:
            head.append(block[:keep - count])
        count += len(block)
    digest.update(b"#%d" % count)


class Aborted(BaseException):
    """Raised by run() once abort() is called: a BaseException, so that a
    caller's `except Exception` around a trial does not carry on with the
    next one."""


_aborted = threading.Event()


def aborted():
    """Whether abort() was called."""
    return _aborted.is_set()


def check():
    """Raises Aborted where abort() was called."""
    if _aborted.is_set():
        raise Aborted()


def _stat(pid):
    """(parent, process group) of a process, read from /proc; None where it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return int(fields[1]), int(fields[2])


def _children():
    """The processes this one started that are still running or unreaped."""
    pids = set()
    try:
        tasks = os.listdir("/proc/self/task")
    except OSError:
        return pids
    for task in tasks:
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                pids.update(int(pid) for pid in f.read().split())
        except OSError:
            pass
    return pids


def abort():
    """Stops the benchmark: every later or waiting run() raises Aborted, and
    each process this one started is signalled: a launcher by SIGTERM (it
    kills the process group it measures and exits), a direct run, which leads
    its own process group, by SIGKILL to that group, any other (a generator)
    by SIGTERM. Each is held by a pidfd and checked to be this process's child
    before it is signalled, so a pid reused meanwhile is left alone."""
    _aborted.set()
    launchers = {launcher.pid for launcher in _launchers}
    for pid in _children() | launchers:  # the launchers also where /proc lists no children
        try:
            handle = os.pidfd_open(pid)
        except OSError:
            continue
        try:
            stat = _stat(pid)
            if stat is None or stat[0] != os.getpid():
                continue
            if pid not in launchers and stat[1] == pid:
                os.killpg(pid, signal.SIGKILL)
            else:
                signal.pidfd_send_signal(handle, signal.SIGTERM)
        except OSError:
            pass
        finally:
            os.close(handle)


_launchers = []        # every launcher started
_free = queue.Queue()  # the launchers not running a process now


def start_launcher(count=1):
    for _ in range(count):
        launcher = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--serve"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        _launchers.append(launcher)
        _free.put(launcher)


def stop_launcher():
    while _launchers:
        launcher = _launchers.pop()
        try:
            launcher.stdin.close()
        except OSError:  # a launcher that abort() stopped
            pass
        launcher.wait()
    while not _free.empty():
        _free.get()


def run(argv, cwd, timeout, stdin_path=None, env=None, stdout_path=None, memory_limit=None, own_peak=True):
    """Runs argv in cwd with standard input from stdin_path (or empty) and returns a Run;
    through a launcher when there is one. env: variables set beside the
    inherited ones; stdout_path: a file that receives standard output;
    memory_limit: the bytes of address space the process may take (on a
    shared machine, a command whose memory runs away fails at that limit);
    own_peak: the Run's rss is the command's own peak, read by /usr/bin/time
    where there is one (the exit code stays the command's)."""
    if not _launchers:
        return run_direct(argv, cwd, timeout, stdin_path, env, stdout_path, memory_limit, own_peak)
    request = json.dumps({"argv": argv, "cwd": cwd, "timeout": timeout, "stdin": stdin_path, "env": env,
                          "stdout_path": stdout_path, "memory_limit": memory_limit, "own_peak": own_peak}) + "\n"
    check()
    launcher = _free.get()
    try:
        check()
        launcher.stdin.write(request.encode("utf-8", "surrogateescape"))
        launcher.stdin.flush()
        answer = launcher.stdout.readline()
    except OSError:  # the pipes of a launcher abort() stopped
        check()
        raise
    finally:
        _free.put(launcher)
    check()  # a launcher stopped while it ran answers nothing
    if not answer:
        raise RuntimeError("the launcher process ended")
    fields = json.loads(answer)
    fields["stderr_head"] = fields["stderr_head"].encode("latin-1")
    return Run(**fields)


def serve():
    """The launcher: one JSON request a line on standard input, one result a
    line out. A terminating signal ends it quietly, the process it measures
    killed first (_run_once)."""
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: sys.exit(0))
    for line in sys.stdin.buffer:
        request = json.loads(line.decode("utf-8", "surrogateescape"))
        result = run_direct([a for a in request["argv"]], request["cwd"], request["timeout"], request["stdin"],
                            request.get("env"), request.get("stdout_path"), request.get("memory_limit"),
                            request.get("own_peak", False))
        fields = dict(vars(result), stderr_head=result.stderr_head.decode("latin-1"))
        sys.stdout.write(json.dumps(fields) + "\n")
        sys.stdout.flush()


def run_direct(argv, cwd, timeout, stdin_path=None, env=None, stdout_path=None, memory_limit=None, own_peak=False):
    """run() in this process: exact for CPU, but peak memory includes this
    process's size unless own_peak (off by default here: its callers read
    the outputs only)."""
    check()
    peak_path = None
    if own_peak and TIME:
        handle, peak_path = tempfile.mkstemp(prefix="peak-")
        os.close(handle)
        argv = [TIME, "-f", "%M", "-o", peak_path] + list(argv)
    try:
        result = _run_once(argv, cwd, timeout, stdin_path, env, stdout_path, memory_limit)
        if peak_path and not result.timed_out:
            with open(peak_path) as f:
                lines = [line for line in f.read().splitlines() if line.strip()]
            # The last line is the peak in KiB ("Command exited with non-zero status" may precede it).
            if lines and lines[-1].strip().isdigit():
                result.rss = int(lines[-1]) * 1024
            # /usr/bin/time exits with the command's status, or 128 + the
            # signal that ended it: give back the signal as a direct run does.
            for line in lines:
                signalled = re.match(r"Command terminated by signal (\d+)$", line.strip())
                if signalled:
                    result.exit_code = -int(signalled.group(1))
        check()  # a process abort() killed measured nothing
        return result
    finally:
        if peak_path:
            os.remove(peak_path)


def _run_once(argv, cwd, timeout, stdin_path, env, stdout_path, memory_limit):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    limit = None
    if memory_limit:
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))
    try:
        proc = subprocess.Popen(argv, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True, env=dict(os.environ, **env) if env else None,
                                preexec_fn=limit)
    finally:
        if stdin_path:
            stdin.close()
    out_digest, err_digest = hashlib.sha256(), hashlib.sha256()
    out_head, err_head = [], []
    copy = open(stdout_path, "wb") if stdout_path else None
    readers = [threading.Thread(target=_drain, args=(proc.stdout, out_digest, out_head, 0, copy)),
               threading.Thread(target=_drain, args=(proc.stderr, err_digest, err_head, 2000))]
    for reader in readers:
        reader.start()
    deadline = time.monotonic() + timeout
    timed_out = False
    pause = 0.001
    try:
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if not timed_out and (time.monotonic() > deadline or _aborted.is_set()):
                # Past the timeout, or a direct run started as abort() swept.
                timed_out = True
                os.killpg(proc.pid, signal.SIGKILL)
            time.sleep(pause)
            pause = min(pause * 2, 0.02)
    except BaseException:
        # Interrupted: the measured process does not outlive the benchmark.
        os.killpg(proc.pid, signal.SIGKILL)
        os.wait4(proc.pid, 0)
        proc.returncode = -signal.SIGKILL
        raise
    # The process is reaped here; tell Popen so it does not wait for it again.
    proc.returncode = os.waitstatus_to_exitcode(status)
    for reader in readers:
        reader.join()
    if copy:
        copy.close()
    proc.stdout.close()
    proc.stderr.close()
    return Run(cpu=usage.ru_utime + usage.ru_stime, rss=usage.ru_maxrss * 1024,
               exit_code=proc.returncode, stdout_digest=out_digest.hexdigest(),
               stderr_digest=err_digest.hexdigest(), stderr_head=b"".join(err_head),
               timed_out=timed_out)


if __name__ == "__main__" and sys.argv[1:] == ["--serve"]:
    serve()
