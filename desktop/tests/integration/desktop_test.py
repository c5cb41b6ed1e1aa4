"""Integration tests of ostrel-budget: the real program, a real X server, a private session bus.

Usage: dbus-run-session -- python3 desktop_test.py [case ...]
Environment: OSTREL_PROGRAM, OSTREL_SIGNIN_TEST_PROGRAM, OSTREL_CONFIG; OSTREL_SHOT_DIR keeps screenshots.
"""
import http.server
import json
import os
import shutil
import socket
import ssl
import subprocess
import threading
import time
import urllib.parse

from harness import Desktop, WebDriver, ended, free_port, run_cases, wait_until

PROGRAM = os.environ["OSTREL_PROGRAM"]
with open(os.environ["OSTREL_CONFIG"]) as f:
    CONFIG = json.load(f)
START = f"{CONFIG['page_scheme']}://{CONFIG['page_host']}/index.html"
CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
       f"font-src 'self'; connect-src 'self' ipc: http://ipc.localhost {CONFIG['service_origin']} "
       f"{CONFIG['idp_origin']}; object-src 'none'")


def keep(desktop, path, name):
    if os.environ.get("OSTREL_SHOT_DIR"):
        os.makedirs(os.environ["OSTREL_SHOT_DIR"], exist_ok=True)
        shutil.copy(path, os.path.join(os.environ["OSTREL_SHOT_DIR"], name))


def web_process_environ(program):
    return wait_until(lambda: program.children_environ("WebKitWebProcess"), 20, what="the web process")[0]


def web_process_setting(program):
    return web_process_environ(program).get("WEBKIT_DISABLE_DMABUF_RENDERER")


def maps_mesa(pid):
    """Whether the process has Mesa's GL loaded (its EGL or GLX driver, or a DRI driver)."""
    with open(f"/proc/{pid}/maps") as f:
        return any(m in f.read() for m in ("libEGL_mesa", "libGLX_mesa", "/dri/"))


def main_window_and_second_launch():
    desktop = Desktop()
    try:
        first = desktop.start([PROGRAM, "--smoke"])
        first.wait_line("load-finished")
        [window] = wait_until(lambda: desktop.windows("^Ostrel Budget$"), what="the main window")
        assert desktop.geometry(window) == "1280x840", desktop.geometry(window)
        hints = desktop.run(["xprop", "-id", window, "WM_NORMAL_HINTS"]).stdout
        assert "minimum size: 360 by 480" in hints, hints
        # Painted: the start page has text and shading, not one flat colour.
        shot = os.path.join(desktop.root, "main.png")
        wait_until(lambda: desktop.colours(desktop.screenshot(shot), "1280x840+0+0") > 50, 20, 0.5,
                   "the start page to be painted")
        keep(desktop, shot, "main-window.png")
        assert web_process_setting(first) == "1"
        # With that renderer the main process draws no GL and keeps Mesa out; the web process, which
        # paints with it, gets the environment unchanged.
        assert not maps_mesa(first.process.pid)
        environ = web_process_environ(first)
        assert "GDK_GL" not in environ and "__EGL_VENDOR_LIBRARY_FILENAMES" not in environ, environ

        # Hidden, then launched again: the second process hands over and ends; no second window.
        desktop.run(["xdotool", "windowunmap", "--sync", window])
        assert not desktop.windows("^Ostrel Budget$", visible=True)
        second = desktop.start([PROGRAM], stdout=subprocess.DEVNULL)
        assert second.process.wait(30) == 0
        wait_until(lambda: desktop.windows("^Ostrel Budget$", visible=True), what="the main window to come back")
        assert desktop.windows("^Ostrel Budget$") == [window]
        assert first.alive()
    finally:
        desktop.close()


def environment_and_failed_start():
    desktop = Desktop()
    try:
        # A start that cannot complete ends with the fixed sentence and a non-zero status.
        for broken in ({"DISPLAY": ""}, {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + desktop.root + "/no-bus"}):
            result = subprocess.run([PROGRAM], env={**desktop.env, **broken}, capture_output=True, text=True, timeout=30)
            assert result.returncode != 0 and result.stderr.startswith("error while running Ostrel Budget"), result
        # Driving the program is for the test harness alone.
        for value in (None, "", "0", "yes"):
            env = {k: v for k, v in desktop.env.items() if k != "OSTREL_TEST_AUTOMATION"}
            if value is not None:
                env["OSTREL_TEST_AUTOMATION"] = value
            result = subprocess.run([PROGRAM, "--automation"], env=env, capture_output=True, text=True, timeout=30)
            assert (result.returncode, result.stderr) == \
                (1, "error while running Ostrel Budget: --automation is for tests only\n"), (value, result)
        assert not desktop.windows("^Ostrel Budget$")
    finally:
        desktop.close()
    for value in ("", "0"):
        desktop = Desktop()
        try:
            program = desktop.start([PROGRAM, "--smoke"], env={"WEBKIT_DISABLE_DMABUF_RENDERER": value})
            program.wait_line("load-finished")
            assert web_process_setting(program) == value, value
            if value == "0":  # the DMA-BUF renderer: the main process shows the frames with GL
                assert maps_mesa(program.process.pid)
        finally:
            desktop.close()


class Recorder(http.server.BaseHTTPRequestHandler):
    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"reached")

    def log_message(self, *args):
        pass


def serve(handler, port=0, wrap=None):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    if wrap:
        server.socket = wrap(server.socket)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def bridge_policy_and_navigation():
    desktop = Desktop()
    outside = serve(Recorder)
    try:
        driver = WebDriver(desktop, PROGRAM)
        driver.get(START)
        for on in ("__OSTREL_SHELL__", "__OSTREL_SHELL_INTERNALS__"):
            assert driver.invoke("app_info", on=on) == ("ok", {"version": "1.0.0", "platform": "linux"})
        assert driver.invoke("app_ready") == ("ok", None)
        assert driver.invoke("app_ready") == ("ok", None)
        status, text = driver.invoke("no_such_command")
        assert (status, text) == ("error", "Command no_such_command not found")
        refusals = [
            ("sign_in", {"url": "http://id.ostrel.example/authorize"}, "That sign-in address isn't Ostrel ID."),
            ("sign_in", {"url": "https://ostrel.example/authorize"}, "That sign-in address isn't Ostrel ID."),
            ("sign_in", {"url": "/authorize"}, "relative URL without a base"),
            ("sign_in", {"url": 42}, "invalid args `url` for command `sign_in`: expected a string"),
            ("save_file", {"name": "a.csv"}, "invalid args `bytes` for command `save_file`: missing required key bytes"),
            ("save_file", {"name": "a.csv", "bytes": [1, 300]},
             "invalid args `bytes` for command `save_file`: expected an array of integers 0 to 255"),
        ]
        for command, args, message in refusals:
            assert driver.invoke(command, args) == ("error", message), (command, args)
        assert not desktop.windows("^Sign in to Ostrel Budget$"), "a refused sign-in opened a window"

        # Every answer carries the policy; scripts are served with a script type.
        headers = driver.execute(
            "const script = document.querySelector('script[src]');"
            "return Promise.all([fetch('/index.html'), fetch(script ? script.src : '/missing.js')])"
            ".then(([page, js]) => [page.headers.get('content-security-policy'), page.headers.get('content-type'),"
            " js.headers.get('content-security-policy'), js.headers.get('content-type')]);")
        assert headers == [CSP, "text/html; charset=utf-8", CSP, "text/javascript; charset=utf-8"], headers

        probe = driver.execute(
            "const [port] = arguments;"
            "const el = document.createElement('script'); el.textContent = 'window.__inlineRan = true;';"
            "document.head.appendChild(el);"
            "const box = document.createElement('div'); box.setAttribute('style', 'width: 123px; height: 1px');"
            "document.body.appendChild(box);"
            "const img = new Image();"
            "const image = new Promise(r => { img.onload = () => r('loaded'); img.onerror = () => r('failed'); });"
            "img.src = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';"
            "const outside = fetch(`http://127.0.0.1:${port}/probe`).then(() => 'reached', () => 'refused');"
            "return Promise.all([outside, image]).then(([o, i]) => [window.__inlineRan === true, box.offsetWidth, o, i]);",
            outside.server_address[1])
        assert probe == [False, 123, "refused", "loaded"], probe
        assert Recorder.seen == [], Recorder.seen

        # Outside addresses leave through the system opener; the window keeps its page.
        for url in ("https://ostrel.example/privacy", "mailto:help@ostrel.example", "file:///etc/hostname",
                    "javascript:alert(1)", "not an address"):
            assert driver.invoke("open_external", {"url": url}) == ("ok", None), url
        driver.execute("location.href = 'https://ostrel.example/same-window';")
        driver.execute("const a = document.createElement('a'); a.id = 'blank'; a.textContent = 'blank';"
                       "a.href = 'https://ostrel.example/blank-target'; a.target = '_blank';"
                       "const b = document.createElement('button'); b.id = 'popup'; b.textContent = 'popup';"
                       "b.addEventListener('click', () => window.open('https://ostrel.example/new-window'));"
                       "document.body.prepend(a, b);")
        driver.click("#blank")
        driver.click("#popup")
        driver.execute("location.href = 'file:///etc/hostname';")
        expected = ["https://ostrel.example/privacy", "mailto:help@ostrel.example", "https://ostrel.example/same-window",
                    "https://ostrel.example/new-window", "https://ostrel.example/blank-target"]
        wait_until(lambda: sorted(desktop.opened()) == sorted(expected), 20, what="the opener to see them all")
        assert driver.url().startswith(START), driver.url()
        assert len(driver.handles()) == 1
        # WebKit itself stops pages from navigating the top frame to data:, so the driver asks.
        driver.get("data:text/html,<title>data page</title>")
        assert driver.url().startswith("data:"), driver.url()

        # The driver's close request destroys the window; with no window left the program ends.
        pid = driver.program_pid(PROGRAM)
        assert pid and not ended(pid)
        driver.close_window()
        wait_until(lambda: ended(pid), what="the program to end with its last window")
        driver.close()
    finally:
        outside.shutdown()
        desktop.close()


def bridge_checks_the_sending_page():
    """The main window goes from a page elsewhere (localhost, which it may show) to the client's own
    page while the page elsewhere keeps posting: until the client's page has committed, every
    message is still the other page's, though the window's address already names the client's."""
    desktop = Desktop()

    class Elsewhere(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            page = b"""<!doctype html><title>elsewhere</title><script>
              const channel = window.webkit.messageHandlers.ostrel;
              let n = 0;
              const post = () => channel.postMessage(JSON.stringify(
                {command: 'open_external', args: {url: 'https://ostrel.example/leak-' + n++}})).catch(() => {});
              const burst = () => { for (let i = 0; i < 10; i++) post(); setTimeout(burst, 0); };
              burst();
              </script>"""
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    elsewhere = serve(Elsewhere)
    try:
        driver = WebDriver(desktop, PROGRAM)
        driver.get(f"http://localhost:{elsewhere.server_address[1]}/")
        assert driver.execute("return document.title;") == "elsewhere"
        driver.get(START)
        wait_until(lambda: driver.execute("return document.readyState;") == "complete", what="the client's page")
        time.sleep(1)
        leaks = [o for o in desktop.opened() if "leak" in o]
        assert not leaks, f"{len(leaks)} messages of the page elsewhere were taken as the client's: {leaks[:3]}"
        # Once the client's page is the one that posts, its calls are served.
        assert driver.invoke("open_external", {"url": "https://ostrel.example/own"}) == ("ok", None)
        wait_until(lambda: "https://ostrel.example/own" in desktop.opened(), what="the client's own call")
        driver.close()
    finally:
        elsewhere.shutdown()
        desktop.close()


def save_file_through_the_dialog():
    desktop = Desktop()
    try:
        driver = WebDriver(desktop, PROGRAM)
        driver.get(START)
        [main] = wait_until(lambda: desktop.windows("^Ostrel Budget$"), what="the main window")

        def answer(keys, expect_confirmation=False):
            """Waits for the dialog, then presses `keys` in it (and Return in the confirmation)."""
            def dialogs():  # visible top-levels other than the main window, the root and GTK's 1x1 helpers
                return [w for w in desktop.windows("", visible=True)
                        if w != main and desktop.geometry(w) not in ("1x1", "1600x1000")]
            dialog = wait_until(dialogs, what="the save dialog")[0]
            # Modal to the main window.
            props = desktop.run(["xprop", "-id", dialog, "WM_TRANSIENT_FOR", "_NET_WM_STATE"]).stdout
            assert f"window id # {hex(int(main))}" in props and "_NET_WM_STATE_MODAL" in props, props
            desktop.run(["xdotool", "windowfocus", "--sync", dialog])
            desktop.run(["xdotool", "key", "--clearmodifiers"] + keys)
            if expect_confirmation:
                confirm = wait_until(lambda: [w for w in dialogs() if w != dialog], what="the overwrite confirmation")
                desktop.run(["xdotool", "windowfocus", "--sync", confirm[0]])
                desktop.run(["xdotool", "key", "Return"])

        def save(name, data, keys, confirm=False):
            result = {}
            call = threading.Thread(target=lambda: result.update(r=driver.invoke("save_file", {"name": name, "bytes": list(data)})))
            call.start()
            answer(keys, confirm)
            call.join(60)
            return result.get("r")

        # The suggested name is the filtered one; the dialog opens in Documents, not in the
        # folder the program happened to be started from.
        target = os.path.join(desktop.documents, "report 202503.csv")
        assert save("report: 2025/03?.csv", b"first,contents\n", ["Return"]) == ("ok", None)
        with open(target, "rb") as f:
            assert f.read() == b"first,contents\n"
        assert save("report: 2025/03?.csv", b"new", ["Return"], confirm=True) == ("ok", None)
        with open(target, "rb") as f:
            assert f.read() == b"new"
        assert save("cancelled.csv", b"x", ["Escape"]) == ("ok", None)
        assert not os.path.exists(os.path.join(desktop.documents, "cancelled.csv"))
        driver.close()
    finally:
        desktop.close()


def sign_in_window():
    desktop = Desktop()
    program = os.environ["OSTREL_SIGNIN_TEST_PROGRAM"]
    cert, key = os.path.join(desktop.root, "idp.pem"), os.path.join(desktop.root, "idp.key")
    desktop.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert])
    reports = []

    class Provider(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.startswith("/report?"):
                reports.append(urllib.parse.unquote(self.path[len("/report?"):]))
                self.send_response(204)
                self.end_headers()
                return
            if self.path.startswith("/authorize"):
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:53684/callback?code=c%2B1&state=s1")
                self.end_headers()
                return
            # The login page: tries the bridge, a mail link and a file link, then redirects.
            page = b"""<!doctype html><title>Ostrel ID test</title><p>Signing in</p><script>
              const report = (t) => fetch('/report?' + encodeURIComponent(t));
              const shell = window.__OSTREL_SHELL__;
              (shell ? shell.invoke('app_info') : Promise.reject('no bridge')).then(
                (v) => report('allowed ' + JSON.stringify(v)), (e) => report(String(e))).then(() => {
                  location.href = 'mailto:signin-help@ostrel.example';
                  setTimeout(() => { location.href = 'file:///etc/hostname'; }, 200);
                  if (!location.search.includes('stay')) setTimeout(() => { location.href = '/authorize'; }, 400);
                });
              </script>"""
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    provider = serve(Provider, wrap=lambda s: context.wrap_socket(s, server_side=True))
    base = f"https://127.0.0.1:{provider.server_address[1]}"
    listener = None
    try:
        # Nothing may reach the loopback callback: listen on it (when free) and check.
        callback_hits = []
        try:
            listener = socket.socket()
            listener.bind(("127.0.0.1", 53684))
            listener.listen()

            def watch():
                try:
                    callback_hits.append(listener.accept())
                except OSError:  # closed at the end of the test
                    pass
            threading.Thread(target=watch, daemon=True).start()
        except OSError:  # the port is taken; the window's own refusal is still checked
            listener.close()
            listener = None

        driver = WebDriver(desktop, program, env={"OSTREL_TEST_IDP_HOST": "127.0.0.1", "OSTREL_TEST_IDP_CERT": cert})
        driver.get(START)
        assert driver.invoke("sign_in", {"url": f"{base}/login"}) == \
            ("ok", "http://127.0.0.1:53684/callback?code=c%2B1&state=s1")
        wait_until(lambda: not desktop.windows("^Sign in to Ostrel Budget$"), what="the sign-in window to close")
        assert reports and reports[0].endswith("not allowed by ACL"), reports
        wait_until(lambda: "mailto:signin-help@ostrel.example" in desktop.opened(), what="the mail link to be opened")
        assert not any(o.startswith("file:") for o in desktop.opened()), desktop.opened()

        # Two calls in a row: the first ends as cancelled, the second goes on in a fresh window.
        driver.execute("const [url] = arguments; window.__first = null;"
                       "window.__OSTREL_SHELL__.invoke('sign_in', {url}).then(v => window.__first = ['ok', v],"
                       " e => window.__first = ['error', e]);", f"{base}/login?stay")
        [window] = wait_until(lambda: desktop.windows("^Sign in to Ostrel Budget$"), what="the sign-in window")
        assert desktop.geometry(window) == "480x720", desktop.geometry(window)
        shot = os.path.join(desktop.root, "signin.png")
        wait_until(lambda: desktop.colours(desktop.screenshot(shot), "480x720+0+0") > 20, 20, 0.5,
                   "the provider's page to be painted")
        keep(desktop, shot, "signin-window.png")
        assert driver.invoke("sign_in", {"url": f"{base}/authorize"}) == \
            ("ok", "http://127.0.0.1:53684/callback?code=c%2B1&state=s1")
        assert wait_until(lambda: driver.execute("return window.__first;"), what="the first call") == \
            ["error", "Sign-in was cancelled."]
        assert callback_hits == []

        # A provider that cannot be reached: the program's sentence with Try again, not WebKit's
        # error text, in a window that carries the program's icon.
        driver.execute("const [url] = arguments; window.__OSTREL_SHELL__.invoke('sign_in', {url}).catch(() => {});",
                       f"https://127.0.0.1:{free_port()}/login")
        [window] = wait_until(lambda: desktop.windows("^Sign in to Ostrel Budget$"), what="the sign-in window")
        icon = desktop.run(["xprop", "-id", window, "_NET_WM_ICON"]).stdout
        assert "Icon (32 x 32)" in icon, icon[:80]
        shot = os.path.join(desktop.root, "signin-unreachable.png")
        wait_until(lambda: desktop.colours(desktop.screenshot(shot), "480x720+0+0") > 20, 20, 0.5,
                   "the sign-in window's message to be painted")
        keep(desktop, shot, "signin-unreachable.png")
        driver.close()
    finally:
        if listener:
            listener.close()
        provider.shutdown()
        desktop.close()


def web_processes(program):
    return [pid for pid in os.listdir("/proc") if pid.isdigit() and _child_named(pid, program.process.pid, b"WebKitWebProcess")]


def _child_named(pid, parent, name):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            if name not in f.read():
                return False
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1]) == parent
    except (OSError, ValueError, IndexError):
        return False


def web_process_crash():
    desktop = Desktop()
    try:
        program = desktop.start([PROGRAM, "--smoke"])
        program.wait_line("load-finished")
        [window] = wait_until(lambda: desktop.windows("^Ostrel Budget$"), what="the main window")

        def loads():
            return sum(1 for line in program.lines if line.startswith("load-finished") and line.endswith(START))

        def kill_web_process():
            [pid] = wait_until(lambda: web_processes(program), what="the web process")
            os.kill(int(pid), 9)
            wait_until(lambda: ended(int(pid)), what="the web process to end")

        # The first crash reloads the start page by itself.
        kill_web_process()
        wait_until(lambda: loads() == 2, 20, what="the start page to load again")
        # A second within a minute asks first, with Reload.
        kill_web_process()
        dialog = wait_until(lambda: [w for w in desktop.windows("", visible=True)
                                     if w != window and desktop.geometry(w) not in ("1x1", "1600x1000")],
                            what="the message")[0]
        shot = desktop.screenshot(os.path.join(desktop.root, "crash.png"))
        keep(desktop, shot, "web-process-crash.png")
        assert loads() == 2
        desktop.run(["xdotool", "windowfocus", "--sync", dialog])
        desktop.run(["xdotool", "key", "Return"])
        wait_until(lambda: loads() == 3, 20, what="the start page after Reload")
        assert program.alive()
    finally:
        desktop.close()


def private_folders_and_british_english():
    desktop = Desktop()
    try:
        data = os.path.join(desktop.env["XDG_DATA_HOME"], "ostrel-budget")
        cache = os.path.join(desktop.env["XDG_CACHE_HOME"], "ostrel-budget")
        # Left open by an older version, with the web view's storage readable by everyone.
        os.makedirs(os.path.join(data, "localstorage"), mode=0o755)
        os.chmod(data, 0o755)
        old = os.path.join(data, "localstorage", "ostrel_localhost_0.localstorage")
        with open(old, "w") as f:
            f.write("x")
        os.chmod(old, 0o644)
        driver = WebDriver(desktop, PROGRAM)
        driver.get(START)
        # The process runs under LANG=C.UTF-8 (the harness's), yet the page is British.
        assert driver.execute("return [navigator.language, new Date(2025, 2, 14).toLocaleDateString(),"
                              " new Intl.NumberFormat().format(1234.5)];") == ["en-GB", "14/03/2025", "1,234.5"]
        driver.execute("localStorage.setItem('ostrel-budget-token', 'secret');")
        for folder in (data, cache):
            assert os.stat(folder).st_mode & 0o777 == 0o700, (folder, oct(os.stat(folder).st_mode))
        # What was there before is mended too; anything new is out of reach inside the folder.
        for path in (os.path.join(data, "localstorage"), old):
            assert os.stat(path).st_mode & 0o077 == 0, (path, oct(os.stat(path).st_mode))
        driver.close()
    finally:
        desktop.close()


def context_menu():
    desktop = Desktop()
    try:
        driver = WebDriver(desktop, PROGRAM)
        driver.get(START)
        [main] = wait_until(lambda: desktop.windows("^Ostrel Budget$"), what="the main window")
        driver.execute("document.body.replaceChildren();"
                       "const i = document.createElement('input'); i.value = 'some text';"
                       "i.style = 'position:fixed;left:0;top:0;width:300px;height:40px';"
                       "const p = document.createElement('p'); p.textContent = 'Plain words';"
                       "p.style = 'position:fixed;left:0;top:200px;font-size:40px;margin:0';"
                       "const a = document.createElement('a'); a.href = 'https://ostrel.example/'; a.textContent = 'A link';"
                       "a.style = 'position:fixed;left:0;top:400px;font-size:40px';"
                       "document.body.append(i, p, a);")

        def menus():
            return [w for w in desktop.windows("", visible=True)
                    if w != main and desktop.geometry(w) not in ("1x1", "1600x1000")]

        def right_click(x, y):
            desktop.run(["xdotool", "mousemove", "--window", main, str(x), str(y), "click", "3"])

        # A field: its editing entries.
        right_click(100, 20)
        wait_until(menus, what="the field's menu")
        desktop.run(["xdotool", "key", "Escape"])
        wait_until(lambda: not menus(), what="the menu to close")
        # Plain page, a link, and selected text: none of a browser's own entries; Copy stays.
        right_click(600, 600)
        right_click(40, 420)
        time.sleep(1.5)
        assert not menus(), "a menu opened on the page or a link"
        # A word selected the way people do it, with a double click.
        desktop.run(["xdotool", "mousemove", "--window", main, "60", "225", "click", "--repeat", "2", "1"])
        wait_until(lambda: driver.execute("return String(getSelection());").strip() == "Plain", what="a selected word")
        right_click(60, 225)
        wait_until(menus, what="Copy on the selected text")
        desktop.run(["xdotool", "key", "Escape"])
        driver.close()
    finally:
        desktop.close()


if __name__ == "__main__":
    run_cases({
        "main_window": main_window_and_second_launch,
        "environment": environment_and_failed_start,
        "bridge": bridge_policy_and_navigation,
        "bridge_sender": bridge_checks_the_sending_page,
        "save_file": save_file_through_the_dialog,
        "sign_in": sign_in_window,
        "web_process_crash": web_process_crash,
        "private_and_british": private_folders_and_british_english,
        "context_menu": context_menu,
    })
