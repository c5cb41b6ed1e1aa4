"""Cold start of the installed program: from spawning it to the start page's load-finished.

Run by hand, under the end-to-end lock (it needs the service origin's port free):
  scripts/package
  flock /tmp/ostrel-e2e.lock dbus-run-session -- python3 bench/desktop/installed_start.py [runs]
The package is unpacked into a scratch root (dpkg -x). Two cases, each on a fresh Xvfb display with
its own home and XDG folders: no service running (the program starts its own, and holds the page's
scripts until it answers, so load-finished includes the service's start), and the installed
service already running. Memory: PSS of the program, its web and network processes and the
service, 3 s after load-finished on the signed-out screen.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "desktop", "tests", "integration"))
sys.path.insert(0, HERE)
from harness import Desktop, wait_until  # noqa: E402
from startup_memory import descendants, pss_kib  # noqa: E402

with open(os.path.join(ROOT, "config", "product.json")) as f:
    CONFIG = json.load(f)
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
DEB = os.path.join(ROOT, "build-package", f"{CONFIG['program_name']}_{CONFIG['version']}_amd64.deb")
LISTEN = CONFIG["service_origin"].split("//")[1]


def one(program, service, running):
    desktop = Desktop()
    desktop.env.pop("OSTREL_BUDGET_SERVICE", None)
    outside = None
    try:
        if running:
            outside = subprocess.Popen([service, "--listen", LISTEN, "--data", os.path.join(desktop.root, "svc"),
                                        "--key-file", os.path.join(desktop.root, "svc.key")],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            for line in outside.stderr:
                if "listening on" in line:
                    break
        started = time.monotonic()
        p = desktop.start([program, "--smoke"])
        p.wait_line("load-finished", 60)
        elapsed = time.monotonic() - started
        time.sleep(3)
        pids = descendants(p.process.pid) + ([outside.pid] if outside else [])
        pss = sum(pss_kib(pid) for pid in pids if os.path.exists(f"/proc/{pid}")) / 1024
        return elapsed, pss
    finally:
        desktop.close()
        if outside:
            outside.terminate()
            outside.wait()


def main():
    root = tempfile.mkdtemp(prefix="ostrel-bench-installed-")
    try:
        subprocess.run(["dpkg", "-x", DEB, root], check=True)
        program = os.path.join(root, "usr", "bin", CONFIG["program_name"])
        service = os.path.join(root, "usr", "bin", CONFIG["service_program_name"])
        print(f"package {os.path.getsize(DEB):,} bytes; load average {os.getloadavg()[0]:.1f}")
        for running in (False, True):
            results = [one(program, service, running) for _ in range(RUNS)]
            times = sorted(r[0] for r in results)
            what = "service already running" if running else "service started by the program"
            print(f"{what}: start to load-finished median {statistics.median(times) * 1000:.0f} ms "
                  f"({times[0] * 1000:.0f}-{times[-1] * 1000:.0f}), all processes PSS "
                  f"{statistics.median(r[1] for r in results):.0f} MiB")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
