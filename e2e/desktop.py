"""App mode end to end: the real ostrel-budget under its own Xvfb and session bus, driven through
WebKitWebDriver (--automation), talking to the real budget service on 127.0.0.1:8787, the one
service origin the program's content security policy lets the page reach. The service starts as
scripts/run starts it, its own identity provider: the walk creates its account in the program's
sign-in window.

Run by e2e/run as: dbus-run-session -- python3 e2e/desktop.py
Prints one PASS or FAIL line per step (SKIP for the steps that need root, when not root); screenshots go to e2e/reports/desktop/.
"""
import contextlib
import http.server
import json
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
# The desktop program's own integration harness: Xvfb, private XDG folders, a recording opener
# and a small WebDriver client.
sys.path.insert(0, os.path.join(REPO, "desktop", "tests", "integration"))
from harness import Desktop, WebDriver, wait_until  # noqa: E402

BUILD = os.path.abspath(os.environ.get("OSTREL_BUILD_DIR") or os.path.join(REPO, "build"))
PROGRAM = os.path.join(BUILD, "desktop", "ostrel-budget")
SERVICE = os.path.join(BUILD, "service", "ostrel-budget-service")
with open(os.path.join(REPO, "config", "product.json")) as f:
    CONFIG = json.load(f)
START = f"{CONFIG['page_scheme']}://{CONFIG['page_host']}/index.html"
ORIGIN = CONFIG["service_origin"]
HOST, PORT = ORIGIN.split("//")[1].split(":")
PORT = int(PORT)
SHOTS = os.path.join(HERE, "reports", "desktop")
SIGNED_OUT = "A budget that keeps itself on track"
EMAIL = "sam@example.com"
PASSWORD = "four words make a budget"


class Service:
    """The real service on the program's compiled-in origin, started as scripts/run starts it:
    its own sign-in pages, no development sign-in. `args` add options (an outside provider)."""

    def __init__(self, args=()):
        self.data = tempfile.mkdtemp(prefix="ostrel-e2e-desktop-data-")
        self.args = list(args)
        self.process = None

    def start(self):
        last = ""
        for _ in range(40):  # a port just given up can take a moment to be free again
            process = subprocess.Popen([SERVICE, "--listen", f"{HOST}:{PORT}", "--data", self.data,
                                        "--key-file", self.data + ".key", *self.args],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            for line in process.stderr:  # ends when the service ends
                last = line.strip()
                if "listening on" in line:
                    self.process = process
                    threading.Thread(target=process.stderr.read, daemon=True).start()
                    return
            process.wait()
            time.sleep(0.25)
        raise RuntimeError(f"the service did not start on {ORIGIN}: {last}")

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def remove(self):
        self.stop()
        shutil.rmtree(self.data, ignore_errors=True)
        if os.path.exists(self.data + ".key"):
            os.remove(self.data + ".key")

    def call(self, token, method, path, body=None, content_type="application/json"):
        data = json.dumps(body).encode() if isinstance(body, dict) else body
        headers = {"Authorization": f"Bearer {token}"}
        if data is not None:
            headers["Content-Type"] = content_type
        request = urllib.request.Request(ORIGIN + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=10) as f:
                return f.status, f.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()


def port_free():
    """Nothing answers on the service origin (closing connections left on it do not count)."""
    try:
        socket.create_connection((HOST, PORT), timeout=2).close()
        return False
    except OSError:
        return True


def service_processes(service, data):
    """Budget services running `service` on the folder `data`."""
    found = []
    for pid in os.listdir("/proc"):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().decode(errors="replace").split("\0")
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except (OSError, IndexError):
            continue
        if args and os.path.realpath(args[0]) == os.path.realpath(service) and data in args:
            found.append(pid)
    return found


class Skip(Exception):
    """A step that cannot run here, with the reason."""


def service_port(pid):
    """The port a budget service was told to listen on."""
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        args = f.read().decode().split("\0")
    return int(args[args.index("--listen") + 1].rsplit(":", 1)[1])


def _owned_by(pid, uid):
    try:
        return owner(pid) == uid
    except (OSError, StopIteration):
        return False


def owner(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("Uid:"))


class Recorder(http.server.BaseHTTPRequestHandler):
    """An origin the policy does not list: nothing may reach it."""
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"reached")

    def log_message(self, *args):
        pass


def h1_text(driver):
    return driver.execute("const h = document.querySelector('h1'); return h && h.textContent;")


@contextlib.contextmanager
def temporary_users(*suffixes):
    """Users made for a step and removed after it, once every process of theirs has ended."""
    made = []
    try:
        for who in suffixes:
            name = f"ostrel-e2e-{os.getpid()}-{who}"
            subprocess.run(["useradd", "--no-create-home", "--home-dir", "/nonexistent", "--shell", "/usr/sbin/nologin",
                            "--user-group", name], check=True, capture_output=True, text=True)
            made.append(name)
        yield made
    finally:
        for name in made:
            uid = pwd.getpwnam(name).pw_uid
            wait_until(lambda: not [p for p in os.listdir("/proc") if p.isdigit() and _owned_by(p, uid)], 20,
                       what=f"{name}'s processes to end")
            subprocess.run(["userdel", name], capture_output=True)


class Walk:
    def __init__(self):
        self.failed = 0
        self.desktop = None
        self.driver = None
        self.service = None
        self.window = None
        self.shots = 0
        self.ready_log = None

    suite = "desktop"

    def step(self, name, fn, *, needs=()):
        started = time.monotonic()
        print(f"-- {self.suite}: {name}", flush=True)
        try:
            if needs:
                self.needs(needs)
            fn()
            print(f"PASS {self.suite}: {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except Skip as e:
            print(f"SKIP {self.suite}: {name}: {e}", flush=True)
        except Exception:
            self.failed += 1
            print(f"FAIL {self.suite}: {name} ({time.monotonic() - started:.1f} s): {traceback.format_exc()}", flush=True)

    def window_step(self, name, fn, opens, *, needs=()):
        """A step in the program's window, which the step `opens` opened: failed when it did not."""
        if self.driver is None and fn != opens:
            self.failed += 1
            print(f"FAIL {self.suite}: {name}: the program did not open", flush=True)
            return
        self.step(name, fn, needs=needs)

    # The page, through the driver.
    def js(self, script, *args):
        return self.driver.execute(script, *args)

    def settled_js(self, script, *args):
        """The script's answer, or None when the page reloaded under it ("no such frame", or a
        callback cut off by the unload event): the page is simply not there yet."""
        try:
            return self.js(script, *args)
        except AssertionError as e:
            if "no such frame" in str(e) or "unload" in str(e):
                return None
            raise

    def h1(self):
        return self.settled_js("const h = document.querySelector('h1'); return h ? h.textContent : null;")

    def wait_h1(self, text, timeout=30):
        wait_until(lambda: self.booted() and self.h1() == text, timeout, 0.1, f"the heading “{text}” (now {self.h1()!r})")

    def booted(self):
        return self.settled_js("return !!document.querySelector('#app') && !document.querySelector('#app > .boot');")

    def click(self, css, text=None):
        """A real click (a user gesture) on the element matching `css` (and holding `text`)."""
        found = self.js(
            "const [css, text] = arguments;"
            "const el = [...document.querySelectorAll(css)].find(e => text === null || e.textContent.trim() === text);"
            "if (!el) return false; document.querySelectorAll('[data-e2e]').forEach(e => e.removeAttribute('data-e2e'));"
            "el.setAttribute('data-e2e', 'target'); return true;", css, text)
        assert found, f"nothing matches {css} {text!r}"
        self.driver.click("[data-e2e=target]")

    def main_drawn(self):
        return self.settled_js("return !!document.querySelector('#main > .page') && !document.querySelector('#main .loading');")

    def token(self):
        return self.js("return localStorage.getItem('ostrel-budget-token') || '';")

    def budget_id(self):
        return self.js("return localStorage.getItem('ostrel-budget-current') || '';")

    def needs(self, routes):
        token, budget = self.token(), self.budget_id()
        gone = []
        for path in routes:
            status, body = self.service.call(token, "GET", f"/api/b/{budget}{path}")
            if status == 404 and b"There's nothing at this address." in body:
                gone.append("GET " + path)
        if gone:
            raise AssertionError(f"the service does not answer {', '.join(gone)} (404)")

    def start_theme_switch(self):
        """An XSETTINGS manager on the test display, so the desktop theme can be turned dark and back."""
        self.xsettings = os.path.join(self.desktop.work, "xsettings.conf")
        self.set_theme("light", wait=False)
        self.xsettingsd = self.desktop.start(["xsettingsd", "-c", self.xsettings], stdout=subprocess.DEVNULL)

    def set_theme(self, scheme, wait=True):
        with open(self.xsettings, "w") as f:
            f.write(f'Net/ThemeName "{"Adwaita-dark" if scheme == "dark" else "Adwaita"}"\n')
        if not wait:
            return
        os.kill(self.xsettingsd.process.pid, signal.SIGHUP)
        wait_until(lambda: self.js("return matchMedia('(prefers-color-scheme: dark)').matches;") == (scheme == "dark"),
                   10, 0.1, f"the page to follow the {scheme} desktop theme")

    def shot(self, name):
        """The window in the light and the dark desktop theme, at its own width and at 760 wide."""
        self.shots += 1
        os.makedirs(SHOTS, exist_ok=True)
        session = f"/session/{self.driver.session}/window/rect"
        for scheme in ("light", "dark"):
            self.set_theme(scheme)
            for width in (1280, 760):
                self.driver._call("POST", session, {"width": width, "height": 840})
                self.wait_width(width)
                path = os.path.join(SHOTS, f"{self.shots:02d}-{name}-{scheme}-{width}.png")
                self.desktop.run(["import", "-window", self.window, path])
        self.set_theme("light")
        self.driver._call("POST", session, {"width": 1280, "height": 840})
        self.wait_width(1280)

    def wait_width(self, width):
        """Until the page is laid out for a window `width` wide (reading the body's box lays it out)."""
        wait_until(lambda: self.js("return outerWidth === arguments[0] && document.body.getBoundingClientRect().width > 0;", width),
                   10, 0.05, f"the page to take the window's width of {width}")

    def sign_in_window(self, values, name):
        """Types `values` into the sign-in window's fields, one after the other as a person would
        (the page's first field has the focus), and sends the form; waits for the window to go.
        The window is no page of the driver's: only the keyboard and the screen reach it."""
        [window] = wait_until(lambda: self.desktop.windows("^Sign in to Ostrel Budget$", visible=True), 20,
                              what="the sign-in window")
        os.makedirs(SHOTS, exist_ok=True)
        self.shots += 1
        path = os.path.join(SHOTS, f"{self.shots:02d}-{name}-window.png")

        def painted():
            self.desktop.run(["import", "-window", window, path])
            return self.desktop.colours(path, "480x720+0+0") > 20
        wait_until(painted, 20, 0.2, "the sign-in window's page to be painted")
        self.desktop.run(["xdotool", "windowfocus", "--sync", window])
        for i, value in enumerate(values):
            if i:
                self.desktop.run(["xdotool", "key", "--clearmodifiers", "Tab"])
            self.desktop.run(["xdotool", "type", "--clearmodifiers", "--delay", "20", value])
        self.desktop.run(["import", "-window", window, path])
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "Return"])
        wait_until(lambda: not self.desktop.windows("^Sign in to Ostrel Budget$"), 30, 0.2,
                   "the sign-in window to close on the callback")

    def launcher(self):
        """The real program, started with its debug lines on and kept: app_ready leaves one each call."""
        self.ready_log = os.path.join(self.desktop.work, "program.log")
        path = os.path.join(self.desktop.work, "ostrel-budget-logged")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nG_MESSAGES_DEBUG=ostrel-budget exec '{PROGRAM}' \"$@\" >>'{self.ready_log}' 2>&1\n")
        os.chmod(path, 0o755)
        return path

    def app_ready_calls(self):
        if not os.path.exists(self.ready_log):
            return 0
        with open(self.ready_log, errors="replace") as f:
            return sum(1 for line in f if "ostrel-budget-DEBUG" in line and line.rstrip().endswith("app_ready"))

    def expect_app_ready(self, calls, what):
        # A call is posted right after the screen is drawn; give it a moment to arrive, then hold.
        wait_until(lambda: self.app_ready_calls() >= calls, 10, 0.1, f"app_ready call {calls} ({what})")
        time.sleep(0.5)
        assert self.app_ready_calls() == calls, f"{what}: app_ready called {self.app_ready_calls()} times, not {calls}"

    # The steps.
    def opens_on_the_client(self):
        self.start_theme_switch()
        self.driver = WebDriver(self.desktop, self.launcher())
        self.driver.get(START)
        self.window = wait_until(lambda: self.desktop.windows("Ostrel Budget"), 20, what="the main window")[0]
        self.wait_h1(SIGNED_OUT)
        assert self.driver.url().startswith(START), self.driver.url()
        # Served from the asset store with its policy, not from the service.
        csp = self.js("return fetch('/index.html').then(r => r.headers.get('content-security-policy'));")
        assert f"connect-src 'self' ipc: http://ipc.localhost {ORIGIN}" in csp, csp
        self.shot("signed-out")
        # The signed-out screen is not one after which the client says it is ready.
        self.expect_app_ready(0, "on the signed-out screen")

    def creates_account(self):
        # The product's first start: no account yet, so the service's own provider opens the
        # sign-in window on "Create your account".
        self.click("button", "Sign in with Ostrel ID")
        self.sign_in_window(["Sam Taylor", EMAIL, PASSWORD], "create-account")
        self.wait_h1("Before you start")
        assert self.token(), "no session token in local storage after signing in"
        status, body = self.service.call(self.token(), "GET", "/api/me")
        me = json.loads(body)
        assert status == 200 and me["signedIn"] and me["name"] == "Sam Taylor" and me["email"] == EMAIL, (status, me)
        status, body = self.service.call(self.token(), "GET", "/api/sessions")
        labels = [s["label"] for s in json.loads(body)]
        assert labels == ["Ostrel Budget (desktop, Linux)"], labels
        self.shot("terms")
        # The page reloaded with the token: its first screen is the terms screen, then app_ready.
        self.expect_app_ready(1, "after the terms screen")

    def outside_link(self):
        # The privacy link of the terms (target _blank) leaves through the system opener.
        self.click(f"a[href='{CONFIG['privacy_page']}']")
        wait_until(lambda: CONFIG["privacy_page"] in self.desktop.opened(), 20, what="the opener to get the link")
        assert self.driver.url().startswith(START), self.driver.url()
        assert len(self.driver.handles()) == 1, self.driver.handles()
        assert self.h1() == "Before you start"
        # So does a plain navigation of the page to an outside address.
        self.js("location.href = 'https://ostrel.example/e2e-outside';")
        wait_until(lambda: "https://ostrel.example/e2e-outside" in self.desktop.opened(), 20, what="the navigation to be handed on")
        assert self.driver.url().startswith(START), self.driver.url()

    def terms_and_setup(self):
        self.click("#terms-ok")
        self.click("button", "Continue")
        self.wait_h1("Set up your budget")
        self.shot("setup")
        self.click("button", "Create my budget")
        wait_until(lambda: self.js("return !!document.querySelector('dialog[open]');"), 20, what="the add-account form")
        self.shot("accounts-add-form")

    def app_ready_once(self):
        # app_ready was called once, after the terms screen (checked at sign-in). Running the gate
        # again (terms to setup to the frame, then switching budgets) must not call it again.
        self.js("document.querySelector('dialog[open]')?.close();")
        wait_until(self.main_drawn, 20, what="Accounts")
        self.click("button.budget-btn")
        self.click("[role=menuitem]", "New household budget…")
        wait_until(lambda: self.js("return !!document.querySelector('dialog[open] input');"), 10, what="the name box")
        self.js("document.querySelector('dialog[open] input').value = 'Desktop household';")
        self.click("dialog[open] button", "Create")
        self.wait_h1("Before you start: Desktop household")
        self.shot("household-terms")
        # Through the household's terms and setup, then back to the personal budget: three
        # more runs of the gate, none of which may call app_ready.
        self.click("#terms-ok")
        self.click("button", "Continue")
        self.wait_h1("Set up your budget")
        self.click("button", "Create my budget")
        wait_until(lambda: self.js("return !!document.querySelector('dialog[open]');"), 20, what="the add-account form")
        self.js("document.querySelector('dialog[open]')?.close();")
        # The empty household's Home: the welcome with its getting-started steps.
        self.js("location.hash = '#/home';")
        wait_until(lambda: self.main_drawn() and self.settled_js("return !!document.querySelector('#main ol.steps');"), 20,
                   what="Home's getting-started steps")
        self.shot("home-welcome")
        self.click("button.budget-btn")
        self.click("[role=menuitem]", "Personal budget")
        wait_until(lambda: self.main_drawn() and "Personal budget" in (self.settled_js(
            "return document.querySelector('.side-foot')?.textContent || '';") or ""), 20, what="the personal budget")
        self.expect_app_ready(1, "after setup, a new household and switching budgets")

    def csp(self):
        outside = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
        threading.Thread(target=outside.serve_forever, daemon=True).start()
        try:
            probe = self.js(
                "const [port, service] = arguments;"
                "const s = document.createElement('script'); s.textContent = 'window.__e2eInline = true;';"
                "document.head.appendChild(s);"
                "const outside = fetch(`http://127.0.0.1:${port}/probe`).then(() => 'reached', () => 'refused');"
                "const listed = fetch(service + '/api/auth/app-config').then(r => r.status, () => 'refused');"
                "return Promise.all([outside, listed]).then(([o, l]) => [window.__e2eInline === true, o, l]);",
                outside.server_address[1], ORIGIN)
            assert probe == [False, "refused", 200], probe
            assert Recorder.seen == [], Recorder.seen
        finally:
            outside.shutdown()

    def export_saved(self):
        budget = self.budget_id()
        # Some rows to export: an account and a statement, through the service.
        token = self.token()
        status, body = self.service.call(token, "POST", f"/api/b/{budget}/accounts", {
            "name": "Desktop current", "kind": "current", "bank": "", "opening_pence": 0,
            "opening_date": "2025-01-01"})
        assert status in (200, 201), (status, body)
        account = json.loads(body)["id"] if b'"id"' in body else None
        if account is None:
            status, body = self.service.call(token, "GET", f"/api/b/{budget}/accounts")
            account = json.loads(body)["accounts"][0]["id"]
        with open(os.path.join(HERE, "fixtures", "current.ofx"), "rb") as f:
            status, body = self.service.call(token, "POST", f"/api/b/{budget}/imports?account={account}&name=current.ofx",
                                             f.read(), "application/octet-stream")
        assert status in (200, 201), (status, body)
        # Through Accounts, which reloads the budget's lists, so the rows name the new account.
        self.js("document.querySelectorAll('dialog[open]').forEach(d => d.close());"
                "location.hash = location.hash === '#/accounts' ? '#/accounts?again=1' : '#/accounts';")
        wait_until(lambda: self.main_drawn() and "Desktop current" in (self.settled_js(
            "return document.querySelector('#main').textContent;") or ""), 20, what="Accounts with the new account")
        self.js("location.hash = '#/transactions';")
        wait_until(lambda: self.main_drawn() and self.settled_js("return document.title.startsWith('Transactions');"), 20,
                   what="Transactions")
        self.shot("transactions")
        # The save dialog opens in Documents.
        target = os.path.join(self.desktop.documents, "ostrel-budget-transactions.csv")
        self.click("button", "Export")
        dialog = wait_until(lambda: [w for w in self.desktop.windows("", visible=True)
                                     if w != self.window and self.desktop.geometry(w) not in ("1x1", "1600x1000")],
                            30, what="the save dialog")[0]
        self.desktop.run(["xdotool", "windowfocus", "--sync", dialog])
        self.desktop.run(["xdotool", "key", "--clearmodifiers", "Return"])
        wait_until(lambda: os.path.exists(target) and os.path.getsize(target) > 0, 30, what="the saved file")
        status, sent = self.service.call(self.token(), "GET", f"/api/b/{budget}/export.csv")
        assert status == 200, status

        def saved():
            with open(target, "rb") as f:
                return f.read()
        # The file shows up before the program has finished writing it.
        wait_until(lambda: saved() == sent, 10, 0.05, "the saved file to hold what the service sent")

    def second_launch(self):
        # No window manager runs under Xvfb, so hiding stands for minimising.
        self.desktop.run(["xdotool", "windowunmap", "--sync", self.window])
        assert self.window not in self.desktop.windows("Ostrel Budget", visible=True)
        second = self.desktop.start([PROGRAM], stdout=subprocess.DEVNULL)
        assert second.process.wait(30) == 0, "the second launch did not hand over and end"
        wait_until(lambda: self.window in self.desktop.windows("Ostrel Budget", visible=True), 20,
                   what="the first window to come back")
        assert self.desktop.windows("Ostrel Budget") == [self.window], self.desktop.windows("Ostrel Budget")

    def service_stopped(self):
        self.service.stop()
        # The page may already be reloading (its poll found the service gone): that is fine too.
        self.settled_js("setTimeout(() => location.reload(), 0);")
        self.wait_h1("Can't reach Ostrel Budget")
        self.shot("cant-reach")
        before = self.app_ready_calls()
        self.expect_app_ready(before, "on the can't-reach screen")
        self.service.start()
        self.click("button", "Try again")
        wait_until(lambda: self.booted() and self.h1() not in (None, "Can't reach Ostrel Budget"), 30,
                   what="the client to come back")
        # A new page load whose first screen is the frame: one more call.
        self.expect_app_ready(before + 1, "after the reload back into the frame")

    def signs_out_and_in(self):
        self.js("location.hash = '#/settings';")
        self.click("button.avatar")
        self.click("[role=menuitem]", "Sign out")
        self.wait_h1(SIGNED_OUT)
        assert not self.token(), "the token is still stored after signing out"
        # Signing out ended the provider's sign-in as well: the window asks for the password.
        self.click("button", "Sign in with Ostrel ID")
        self.sign_in_window([EMAIL, PASSWORD], "sign-in-again")
        wait_until(lambda: self.booted() and self.main_drawn() and self.settled_js(
            "return localStorage.getItem('ostrel-budget-token') || '';"), 30, what="the budget again")
        status, body = self.service.call(self.token(), "GET", "/api/sessions")
        assert [s["current"] for s in json.loads(body)] == [True], body

    def session_ended_elsewhere(self):
        # The program's session is ended from outside it (Settings elsewhere lists it and ends it).
        token = self.token()
        assert token, "the walk is not signed in"
        status, body = self.service.call(token, "GET", "/api/sessions")
        assert status == 200, (status, body)
        current = [s["id"] for s in json.loads(body) if s["current"]]
        assert current, body
        assert self.service.call(token, "DELETE", f"/api/sessions/{current[0]}")[0] == 200
        # The next page's request is refused: the signed-out screen, not a "Try again" that cannot work.
        self.click(".side a.side-link", "Transactions")
        self.wait_h1(SIGNED_OUT)
        assert not self.token(), "the ended session's token is still stored"

    def run(self):
        if not (os.access(PROGRAM, os.X_OK) and os.access(SERVICE, os.X_OK)):
            print(f"FAIL {self.suite}: programs: {PROGRAM} or {SERVICE} is missing (build first)", flush=True)
            return 1
        steps = [
            ("the program opens on the client from its asset store", self.opens_on_the_client, ()),
            ("first start: Create your account in the sign-in window, then the bearer token", self.creates_account, ()),
            ("outside https links go to the system opener, the window stays", self.outside_link, ()),
            ("terms and setup in the window", self.terms_and_setup, ()),
            ("app_ready called once after the first screen, not by later gates", self.app_ready_once, ()),
            ("the content security policy blocks an inline script and an unlisted origin", self.csp, ()),
            ("the export saved through save_file with the service's bytes", self.export_saved,
             ("/transactions", "/export.csv", "/imports")),
            ("a second launch focuses the first window", self.second_launch, ()),
            ("the service stopped: the can't-reach screen on reload, then back", self.service_stopped, ()),
            ("sign out, and in again with the password in the sign-in window", self.signs_out_and_in, ()),
            ("a session ended elsewhere: the next request goes back to the signed-out screen",
             self.session_ended_elsewhere, ()),
        ]
        if not port_free():
            # A walk that cannot run is a failure, not a skip: CI must never pass without it.
            for name, _, _ in steps:
                print(f"FAIL {self.suite}: {name}: {ORIGIN} is taken by another program, and it is the only service "
                      "origin the program's policy lets the page reach", flush=True)
            return 1
        shutil.rmtree(SHOTS, ignore_errors=True)
        self.service = Service()
        self.desktop = Desktop()
        try:
            self.service.start()
            for name, fn, needs in steps:
                self.window_step(name, fn, self.opens_on_the_client, needs=needs)
                if not self.service.running():
                    self.service.start()
        finally:
            if self.driver:
                self.driver.close()
            self.desktop.close()
            self.service.remove()
        # The origin is free again: now the program finds no service and starts its own.
        self.step("the program starts its own service, shows the page and stops it on close",
                  lambda: self.own_service(PROGRAM, SERVICE))
        self.step("a service that cannot start: the can't-reach screen with its first error line; Try again "
                  "starts it once it can, and a reload starts another after it dies", self.failed_service)
        self.step("two users on one machine: a service each, data private to each, each stopped by its own window",
                  self.two_users)
        self.step("a background service of the second user's takes a free port beside the first user's, and the "
                  "second user's program uses it and leaves it running", self.background_service)
        self.step("installed from the package: menu entry, own service, page, stopped on close", self.installed)
        return 1 if self.failed else 0

    # The program and its own service, in a fresh desktop with nothing on the service origin.
    def own_service(self, program, service, env=None, check=None):
        wait_until(port_free, 20, what=f"{ORIGIN} to be free")
        desktop = Desktop()
        desktop.env.pop("OSTREL_BUDGET_SERVICE", None)
        desktop.env.update(env or {})
        driver = None
        try:
            data = os.path.join(desktop.env["XDG_DATA_HOME"], "ostrel-budget")
            driver = WebDriver(desktop, program)
            driver.get(START)
            wait_until(lambda: h1_text(driver) == SIGNED_OUT, 30, 0.1, "the signed-out screen")
            [pid] = wait_until(lambda: service_processes(service, data), 10, what="the program's service")
            assert not port_free(), "nothing answers on the service origin"
            assert os.stat(data).st_mode & 0o777 == 0o700, oct(os.stat(data).st_mode)
            assert os.path.exists(os.path.join(data, "budget.sqlite"))
            if check:
                check(desktop)
            driver.close()
            driver = None
            wait_until(lambda: not service_processes(service, data), 20, what="the service to stop with the program")
            assert port_free(), "the service origin still answers after the program closed"
        finally:
            if driver:
                driver.close()
            desktop.close()

    def failed_service(self):
        wait_until(port_free, 20, what=f"{ORIGIN} to be free")
        desktop = Desktop()
        try:
            broken = os.path.join(desktop.root, "broken-service")
            with open(broken, "w") as f:
                f.write("#!/bin/sh\necho 'ostrel-budget-service: cannot open the database /nowhere/budget.sqlite: "
                        "unable to open database file.' >&2\necho 'a second line' >&2\nexit 1\n")
            os.chmod(broken, 0o755)
            driver = WebDriver(desktop, PROGRAM, env={"OSTREL_BUDGET_SERVICE": broken})
            driver.get(START)

            def text():
                try:
                    return driver.execute("const h = document.querySelector('h1'), p = document.querySelector('p.muted');"
                                          "return h && p ? [h.textContent, p.textContent] : null;")
                except AssertionError:  # the page is reloading
                    return None
            wait_until(lambda: text() == ["Can't reach Ostrel Budget",
                                          "Cannot open the database /nowhere/budget.sqlite: unable to open database file."],
                       30, 0.1, "the service's own sentence")
            # Once the service can start, Try again starts it: the reload is not in vain.
            data = os.path.join(desktop.env["XDG_DATA_HOME"], "ostrel-budget")
            with open(broken, "w") as f:
                f.write(f"#!/bin/sh\nexec '{SERVICE}' \"$@\"\n")
            driver.click("button.btn")
            heading = lambda: (text() or [None])[0]  # one look: the page may be reloading under it
            wait_until(lambda: heading() == SIGNED_OUT, 30, 0.1, "the signed-out screen after Try again")
            [first] = wait_until(lambda: service_processes(SERVICE, data), 10, what="the service started again")
            # And when it has died under the page, the next reload starts another.
            os.kill(int(first), signal.SIGKILL)
            wait_until(lambda: not service_processes(SERVICE, data), 10, what="the killed service to go")
            driver.execute("location.reload();")
            wait_until(lambda: heading() == SIGNED_OUT and service_processes(SERVICE, data), 30, 0.1,
                       "a new service and the signed-out screen after the reload")
            driver.close()
            wait_until(lambda: not service_processes(SERVICE, data), 20, what="the service to stop with the program")
        finally:
            desktop.close()

    def two_users(self):
        """Two people, two accounts, one machine: each starts the program on a display, folders
        and session bus of their own and gets a service of their own."""
        if os.geteuid() != 0 or not shutil.which("useradd"):
            raise Skip("creating the two users needs root and useradd")
        wait_until(port_free, 20, what=f"{ORIGIN} to be free")
        desktops, drivers = [], []
        with temporary_users("a", "b") as names:
            try:
                services = []
                for name in names:
                    desktop = Desktop(user=name)
                    desktops.append(desktop)
                    desktop.env.pop("OSTREL_BUDGET_SERVICE", None)
                    driver = WebDriver(desktop, PROGRAM)
                    drivers.append(driver)
                    driver.get(START)
                    wait_until(lambda: h1_text(driver) == SIGNED_OUT, 30, 0.1, f"{name}'s signed-out screen")
                    data = os.path.join(desktop.env["XDG_DATA_HOME"], "ostrel-budget")
                    [pid] = wait_until(lambda: service_processes(SERVICE, data), 10, what=f"{name}'s service")
                    port = service_port(pid)
                    # The page talks to this user's service: the one the bridge names, which answered.
                    assert driver.execute("return window.__OSTREL_SHELL__.serviceOrigin;") == f"http://{HOST}:{port}"
                    uid = desktop.user.pw_uid
                    assert owner(int(pid)) == uid, (name, owner(int(pid)), uid)
                    stat = os.stat(data)
                    assert (stat.st_uid, stat.st_mode & 0o777) == (uid, 0o700), (name, stat.st_uid, oct(stat.st_mode))
                    assert os.path.exists(os.path.join(data, "budget.sqlite"))
                    services.append((pid, port, data))
                (a_pid, a_port, a_data), (b_pid, b_port, b_data) = services
                # The first has the usual port; the second, finding it another user's, a free one.
                assert a_port == PORT and b_port != PORT, (a_port, b_port)
                for desktop, other in ((desktops[1], a_data), (desktops[0], b_data)):
                    user = desktop.user
                    tried = subprocess.run(["sh", "-c", f"ls '{other}' || cat '{other}/budget.sqlite'"],
                                           capture_output=True, user=user.pw_uid, group=user.pw_gid, extra_groups=[],
                                           timeout=10)
                    assert tried.returncode != 0, f"{user.pw_name} could read {other}"
                # Closing a window stops that user's service and nobody else's.
                drivers.pop(0).close()
                wait_until(lambda: not service_processes(SERVICE, a_data), 20, what="the first user's service to stop")
                assert service_processes(SERVICE, b_data) == [b_pid], "the second user's service stopped with the first window"
                socket.create_connection((HOST, b_port), timeout=2).close()
                drivers.pop(0).close()
                wait_until(lambda: not service_processes(SERVICE, b_data), 20, what="the second user's service to stop")
            finally:
                for driver in drivers:
                    driver.close()
                for desktop in desktops:
                    desktop.close()

    def background_service(self):
        """The second person keeps a service running in the background, started as the systemd
        user unit starts it, while the first person's program holds the usual port."""
        if os.geteuid() != 0 or not shutil.which("useradd"):
            raise Skip("creating the two users needs root and useradd")
        wait_until(port_free, 20, what=f"{ORIGIN} to be free")
        desktops, drivers, background = [], [], None
        with temporary_users("c", "d") as names:
            try:
                first, second = Desktop(user=names[0]), Desktop(user=names[1])
                desktops += [first, second]
                for desktop in desktops:
                    desktop.env.pop("OSTREL_BUDGET_SERVICE", None)
                drivers.append(WebDriver(first, PROGRAM))
                drivers[0].get(START)
                wait_until(lambda: h1_text(drivers[0]) == SIGNED_OUT, 30, 0.1, "the first user's signed-out screen")
                wait_until(lambda: not port_free(), 10, what="the first user's service on the usual port")

                user = second.user
                named = os.path.join(second.env["XDG_RUNTIME_DIR"], "ostrel-budget", "service-origin")
                background = subprocess.Popen([SERVICE, "--listen", f"{HOST}:{PORT}", "--any-port-if-taken",
                                               "--origin-file", named],
                                              env=second.env, user=user.pw_uid, group=user.pw_gid, extra_groups=[],
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                              start_new_session=True)
                wait_until(lambda: os.path.exists(named), 20, what="the background service to say where it listens")
                with open(named) as f:
                    origin = f.read().strip()
                assert origin.startswith(f"http://{HOST}:") and origin != ORIGIN, origin
                assert owner(background.pid) == user.pw_uid

                drivers.append(WebDriver(second, PROGRAM))
                drivers[1].get(START)
                wait_until(lambda: h1_text(drivers[1]) == SIGNED_OUT, 30, 0.1, "the second user's signed-out screen")
                assert drivers[1].execute("return window.__OSTREL_SHELL__.serviceOrigin;") == origin
                data = os.path.join(second.env["XDG_DATA_HOME"], "ostrel-budget")
                assert service_processes(SERVICE, data) == [], "the program started a service of its own beside it"
                drivers.pop().close()
                time.sleep(1)
                assert background.poll() is None, "the background service stopped with the program's window"
                background.terminate()
                background.wait(20)
                assert not os.path.exists(named), "the background service left its origin file behind"
            finally:
                if background and background.poll() is None:
                    background.kill()
                    background.wait()
                for driver in drivers:
                    driver.close()
                for desktop in desktops:
                    desktop.close()

    def installed(self):
        deb = os.environ.get("OSTREL_DEB") or os.path.join(REPO, "build-package", f"ostrel-budget_{CONFIG['version']}_amd64.deb")
        assert os.path.exists(deb), f"{deb} is missing: build it with scripts/package"
        root = tempfile.mkdtemp(prefix="ostrel-e2e-installed-")
        try:
            subprocess.run(["dpkg", "-x", deb, root], check=True)
            entry = os.path.join(root, "usr", "share", "applications", f"{CONFIG['app_id']}.desktop")
            checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            assert checked.returncode == 0 and not checked.stdout.strip(), checked.stdout + checked.stderr
            with open(entry) as f:
                fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            program = os.path.join(root, "usr", "bin", CONFIG["program_name"])
            service = os.path.join(root, "usr", "bin", CONFIG["service_program_name"])

            def window_class(desktop):
                [window] = desktop.windows("^Ostrel Budget$")
                wm_class = desktop.run(["xprop", "-id", window, "WM_CLASS"]).stdout
                assert f'"{fields["StartupWMClass"]}"' in wm_class, (wm_class, fields["StartupWMClass"])
            self.own_service(program, service, check=window_class)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    # Ended from outside (a time limit): unwind, so the processes started here are stopped.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(Walk().run())
