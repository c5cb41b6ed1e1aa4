"""App mode with an outside provider: the real ostrel-budget (the shipped program, not a test
build) signs in through its sign-in window at a real, certified OpenID provider (npm
oidc-provider, e2e/idp.mjs) serving https on the host the program has compiled in, with the
real service started with --issuer and --client-id.

The program only lets the sign-in window open on that host, over https. So the suite runs in
mount and network namespaces of its own (it starts itself there through unshare): a throw-away
certificate authority made with openssl is added to the system's trusted certificates, and
/etc/hosts maps the provider's host to a loopback address of its own, 127.0.0.2, where the
provider listens on port 443. None of this is seen outside the suite's namespaces, and no build
trusts anything it would not trust anyway.

Run by e2e/run as: python3 e2e/desktop_outside.py
Prints one PASS or FAIL line per step; screenshots go to e2e/reports/desktop-outside/.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
# The mount namespace the suite was started in, handed to itself across unshare.
STARTED_IN = "OSTREL_E2E_STARTED_IN"
SYSTEM_CAS = "/etc/ssl/certs/ca-certificates.crt"


def mount_namespace():
    return os.readlink("/proc/self/ns/mnt")


# The provider's own loopback address. It also keeps host names resolving: with nothing but
# 127.0.0.1 configured, getaddrinfo's AI_ADDRCONFIG (GLib's resolver asks for it) finds no IPv4
# address on the machine and answers no name at all.
IDP_ADDRESS = "127.0.0.2"

if STARTED_IN not in os.environ:
    # Again, in new mount and network namespaces, on a session bus of its own. A time limit's
    # TERM is passed on, so the inner run stops what it started.
    root = [] if os.geteuid() == 0 else ["--map-root-user"]
    inner = subprocess.Popen(
        ["unshare", *root, "--mount", "--net", "--propagation", "private", "sh", "-c",
         f'ip link set lo up && ip address add {IDP_ADDRESS}/32 dev lo && exec dbus-run-session -- "$@"', "sh",
         sys.executable, os.path.abspath(__file__), *sys.argv[1:]],
        env={**os.environ, STARTED_IN: mount_namespace()}, start_new_session=True)
    signal.signal(signal.SIGTERM, lambda *_: os.killpg(inner.pid, signal.SIGTERM))
    sys.exit(inner.wait())
# What follows changes /etc: never where anyone else would see it.
if mount_namespace() == os.environ[STARTED_IN]:
    print("FAIL desktop-outside: not in a mount namespace of its own; start it as python3 e2e/desktop_outside.py")
    sys.exit(1)

# The provider is reached by its name, which a proxy from the environment would take away (and
# none could be reached from this network namespace).
for name in ("http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"):
    os.environ.pop(name, None)
sys.dont_write_bytecode = True  # importing desktop.py leaves no cache in the tree
sys.path.insert(0, HERE)
import desktop  # noqa: E402
from desktop import CONFIG, PROGRAM, SERVICE, SIGNED_OUT, START, Service, Walk  # noqa: E402
from harness import Desktop, WebDriver, wait_until  # noqa: E402

IDP_HOST = CONFIG["idp_host"]
ISSUER = CONFIG["idp_origin"]
CLIENT_ID = "ostrel-budget-e2e"  # e2e/idp.mjs
desktop.SHOTS = os.path.join(HERE, "reports", "desktop-outside")


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def trust_and_name(work):
    """A throw-away authority and the provider's certificate; the authority trusted, the host named."""
    ca_key, ca, key, request, cert = (os.path.join(work, n) for n in ("ca.key", "ca.pem", "idp.key", "idp.csr", "idp.pem"))
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "1",
            "-subj", "/CN=Ostrel end-to-end test authority")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", f"/CN={IDP_HOST}")
    extensions = os.path.join(work, "idp.ext")
    with open(extensions, "w") as f:
        f.write(f"subjectAltName=DNS:{IDP_HOST}\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "1", "-extfile", extensions)
    bundle = os.path.join(work, "ca-certificates.crt")
    with open(bundle, "w") as out, open(SYSTEM_CAS) as system, open(ca) as ours:
        out.write(system.read() + ours.read())
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as out, open("/etc/hosts") as system:
        out.write(system.read() + f"\n{IDP_ADDRESS} {IDP_HOST}\n")
    for source, target in ((bundle, SYSTEM_CAS), (hosts, "/etc/hosts")):
        subprocess.run(["mount", "--bind", source, target], check=True)
    return cert, key


class Provider:
    """e2e/idp.mjs on the provider's own address, port 443."""

    def __init__(self, cert, key, log):
        self.log = log
        self.process = subprocess.Popen(
            ["node", os.path.join(HERE, "idp.mjs"), "--issuer", ISSUER, "--address", IDP_ADDRESS, "--port", "443",
             "--cert", cert, "--key", key,
             "--redirect", CONFIG["signin_callback"]],
            stdout=subprocess.PIPE, stderr=log, text=True)
        for line in self.process.stdout:
            if line.strip() == "listening":
                break
        else:
            raise RuntimeError("the provider did not start (see e2e/reports/desktop-outside-provider.log)")
        self.requests = []
        threading.Thread(target=lambda: self.requests.extend(l.strip() for l in self.process.stdout), daemon=True).start()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)


class OutsideWalk(Walk):
    suite = "desktop-outside"

    def opens(self):
        self.driver = WebDriver(self.desktop, PROGRAM)
        self.driver.get(START)
        self.window = wait_until(lambda: self.desktop.windows("Ostrel Budget"), 20, what="the main window")[0]
        self.wait_h1(SIGNED_OUT)
        status, body = self.service.call("", "GET", "/api/auth/app-config")
        config = json.loads(body)
        assert config["issuer"] == ISSUER and config["clientId"] == CLIENT_ID, config

    def signs_in(self):
        self.click("button", "Sign in with Ostrel ID")
        # The provider's own login page: any login, any password.
        self.sign_in_window(["robin", "any password"], "outside-login")
        self.wait_h1("Before you start")
        # The page found the authorization endpoint in the provider's discovery document (its
        # policy lets it reach the provider's origin); the service redeemed the code and asked
        # for the person.
        for request in ("GET /.well-known/openid-configuration", "GET /auth", "POST /token", "GET /me"):
            assert request in self.provider.requests, (request, self.provider.requests)
        status, body = self.service.call(self.token(), "GET", "/api/me")
        me = json.loads(body)
        assert status == 200 and me["name"] == "Robin Outside" and me["email"] == "robin@example.com", (status, me)
        status, body = self.service.call(self.token(), "GET", "/api/sessions")
        assert [s["label"] for s in json.loads(body)] == ["Ostrel Budget (desktop, Linux)"], body

    def run(self):
        work = tempfile.mkdtemp(prefix="ostrel-e2e-outside-")
        log = open(os.path.join(HERE, "reports", "desktop-outside-provider.log"), "w")
        provider = None
        self.desktop = Desktop()
        try:
            cert, key = trust_and_name(work)
            provider = self.provider = Provider(cert, key, log)
            self.service = Service(["--issuer", ISSUER, "--client-id", CLIENT_ID])
            self.service.start()
            shutil.rmtree(desktop.SHOTS, ignore_errors=True)
            for name, fn in [
                ("the program names the outside provider from the service", self.opens),
                ("sign in at the outside provider through the sign-in window, over https", self.signs_in),
            ]:
                self.window_step(name, fn, self.opens)
        finally:
            if self.driver:
                self.driver.close()
            self.desktop.close()
            if self.service:
                self.service.remove()
            if provider:
                provider.stop()
            log.close()
            shutil.rmtree(work, ignore_errors=True)
        return 1 if self.failed else 0


if __name__ == "__main__":
    if not (os.access(PROGRAM, os.X_OK) and os.access(SERVICE, os.X_OK)):
        print(f"FAIL desktop-outside: programs: {PROGRAM} or {SERVICE} is missing (build first)", flush=True)
        sys.exit(1)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(OutsideWalk().run())
