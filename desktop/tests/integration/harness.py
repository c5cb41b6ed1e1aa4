"""Runs the real desktop program under its own Xvfb, with its own home and XDG folders.

The test process itself runs inside `dbus-run-session`, so the program's bus (and its
single-instance name) belong to this test alone. Only processes started here are ended here.
"""
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request


def wait_until(predicate, timeout=20.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what} (last: {value!r})")
        time.sleep(interval)


def ended(pid):
    """True once `pid` has exited (gone, or a zombie its parent has not reaped yet)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """An X display, private folders and a fake system opener that records what it was given.

    With `user` (a Unix account name; the test runs as root), the folders are that user's and
    every program started here runs as them, on a session bus of their own."""

    def __init__(self, user=None):
        self.root = tempfile.mkdtemp(prefix="ostrel-desktop-test-")
        self.user = pwd.getpwnam(user) if user else None
        self.processes = []
        dirs = {name: os.path.join(self.root, name) for name in ("home", "data", "cache", "config", "runtime", "work")}
        for path in dirs.values():
            os.makedirs(path, mode=0o700)
        self.work = dirs["work"]
        # A Documents folder named the usual way, where the save dialog opens.
        self.documents = os.path.join(dirs["home"], "Documents")
        os.makedirs(self.documents)
        with open(os.path.join(dirs["config"], "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Documents"\n')
        self.opened_file = os.path.join(self.root, "opened.txt")
        opener = os.path.join(self.root, "record-open")
        with open(opener, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_file}'\n")
        os.chmod(opener, 0o755)
        apps = os.path.join(dirs["data"], "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "ostrel-test-opener.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Test opener\n"
                    f"Exec={opener} %u\nNoDisplay=true\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
        with open(os.path.join(dirs["config"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n" + "".join(
                f"x-scheme-handler/{s}=ostrel-test-opener.desktop\n" for s in ("http", "https", "mailto")))

        read_end, write_end = os.pipe()
        # -noreset: by default the server resets when its last client leaves, and a program
        # started just then finds no display.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(read_end)

        self.env = dict(os.environ)
        self.env.pop("WEBKIT_DISABLE_DMABUF_RENDERER", None)
        self.env.update({
            "DISPLAY": ":" + display.decode().strip(), "HOME": dirs["home"], "XDG_DATA_HOME": dirs["data"],
            "XDG_CACHE_HOME": dirs["cache"], "XDG_CONFIG_HOME": dirs["config"], "XDG_RUNTIME_DIR": dirs["runtime"],
            "GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8",
            # The program starts no budget service of its own unless a test asks it to.
            "OSTREL_BUDGET_SERVICE": "none",
            # Lets WebKitWebDriver drive the program (--automation), which it refuses otherwise.
            "OSTREL_TEST_AUTOMATION": "1",
        })
        if self.user:
            # Folders that others may pass through, as a home usually is: only the program's own
            # folders inside keep others out.
            for path in [self.root] + [os.path.join(top, d) for top, subdirs, _ in os.walk(self.root) for d in subdirs]:
                if path != dirs["runtime"]:
                    os.chmod(path, 0o755)
            for top, subdirs, files in os.walk(self.root):
                for name in [top] + [os.path.join(top, n) for n in subdirs + files]:
                    os.chown(name, self.user.pw_uid, self.user.pw_gid)
            self.env.update({"USER": self.user.pw_name, "LOGNAME": self.user.pw_name})
            self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        elif "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            raise RuntimeError("run under dbus-run-session")

    def start(self, args, env=None, stdout=subprocess.PIPE):
        if self.user:
            args = ["dbus-run-session", "--"] + list(args)
        process = Program(args, {**self.env, **(env or {})}, self.work, stdout, self.user)
        self.processes.append(process)
        return process

    def run(self, args, timeout=20):
        return subprocess.run(args, env=self.env, cwd=self.work, capture_output=True, text=True, timeout=timeout)

    def windows(self, name, visible=False):
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
        out = self.run(args).stdout.split()
        return [w for w in out if w.isdigit()]

    def geometry(self, window):
        out = self.run(["xdotool", "getwindowgeometry", window]).stdout
        return out.split("Geometry:")[1].split()[0]

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])
        return path

    def colours(self, path, crop):
        out = self.run(["convert", path, "-crop", crop, "+repage", "-format", "%k", "info:"]).stdout
        return int(out.strip() or 0)

    def opened(self):
        if not os.path.exists(self.opened_file):
            return []
        with open(self.opened_file) as f:
            return f.read().splitlines()

    def close(self):
        for process in reversed(self.processes):
            process.stop()
        self.xvfb.terminate()
        try:
            self.xvfb.wait(5)
        except subprocess.TimeoutExpired:
            self.xvfb.kill()
        shutil.rmtree(self.root, ignore_errors=True)


class Program:
    def __init__(self, args, env, cwd, stdout, user=None):
        self.lines = []
        self.changed = threading.Condition()
        as_user = {"user": user.pw_uid, "group": user.pw_gid, "extra_groups": []} if user else {}
        self.process = subprocess.Popen(args, env=env, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL, text=True,
                                        start_new_session=True, **as_user)
        if stdout == subprocess.PIPE:
            threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_line(self, prefix, timeout=30):
        with self.changed:
            ok = self.changed.wait_for(lambda: any(l.startswith(prefix) for l in self.lines), timeout)
            if not ok:
                raise AssertionError(f"no line starting {prefix!r}; got {self.lines}")
            return next(l for l in self.lines if l.startswith(prefix))

    def alive(self):
        return self.process.poll() is None

    def children_environ(self, needle):
        """Environments of this program's descendant processes whose command line holds `needle`."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read()
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
                if needle.encode() not in cmdline or int(stat.rsplit(")", 1)[1].split()[3]) != self.process.pid:
                    continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    pairs = [p.split(b"=", 1) for p in f.read().split(b"\0") if b"=" in p]
                found.append({k.decode(): v.decode() for k, v in pairs})
            except (OSError, ValueError, IndexError):
                continue
        return found

    def stop(self):
        if self.process.poll() is None:
            # The program's own session: its helper processes go with it, nothing else does.
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


class WebDriver:
    """A minimal W3C WebDriver client for WebKitWebDriver driving the program with --automation."""

    def __init__(self, desktop, binary, env=None):
        self.port = free_port()
        self.driver = desktop.start(["WebKitWebDriver", f"--port={self.port}"], env=env, stdout=subprocess.DEVNULL)
        wait_until(self._ready, 20, what="WebKitWebDriver")
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": ["--automation"]}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]

    def _ready(self):
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=1)
            return True
        except OSError:
            return False

    def _call(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as f:
                return json.load(f)["value"]
        except urllib.error.HTTPError as e:
            raise AssertionError(f"WebDriver {method} {path}: {e.read().decode()}") from None

    def get(self, url):
        return self._call("POST", f"/session/{self.session}/url", {"url": url})

    def url(self):
        return self._call("GET", f"/session/{self.session}/url")

    def handles(self):
        return self._call("GET", f"/session/{self.session}/window/handles")

    def execute(self, script, *args):
        return self._call("POST", f"/session/{self.session}/execute/sync", {"script": script, "args": list(args)})

    def click(self, css):
        """A real click (a user gesture), unlike a scripted one."""
        found = self._call("POST", f"/session/{self.session}/element", {"using": "css selector", "value": css})
        element = next(iter(found.values()))
        return self._call("POST", f"/session/{self.session}/element/{element}/click", {})

    def invoke(self, command, args=None, on="__OSTREL_SHELL__", timeout=60):
        """Calls a bridge command from the page; returns ("ok", value) or ("error", text)."""
        script = ("const [on, command, args, done] = arguments;"
                  "window[on].invoke(command, args === null ? undefined : args)"
                  ".then(v => done(['ok', v]), e => done(['error', e]));")
        return tuple(self._call("POST", f"/session/{self.session}/execute/async",
                                {"script": script, "args": [on, command, args]}, timeout))

    def program_pid(self, binary):
        """The program the driver started (a child of the driver process)."""
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if ppid == self.driver.process.pid and f.read().split(b"\0")[0] == binary.encode():
                        return int(pid)
            except (OSError, ValueError):
                continue
        return None

    def close_window(self):
        return self._call("DELETE", f"/session/{self.session}/window")

    def close(self):
        try:
            self._call("DELETE", f"/session/{self.session}", timeout=15)
        except (AssertionError, OSError):
            pass


def run_cases(cases):
    """Runs named cases in order; reports each, fails on the first failure."""
    import sys
    import traceback
    wanted = sys.argv[1:] or list(cases)
    for name in wanted:
        started = time.monotonic()
        try:
            cases[name]()
        except Exception:
            traceback.print_exc()
            print(f"FAILED {name}")
            sys.exit(1)
        print(f"ok {name} ({time.monotonic() - started:.1f} s)")
