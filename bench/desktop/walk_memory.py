"""Desktop program benchmark: the memory of all its processes with Home shown after a walk
through every page, on a year of a household's statements.

Run by hand (not a test), in a private network namespace, since the page may reach only the
service origin compiled into the program (127.0.0.1:8787):
  unshare -n sh -c 'ip link set lo up && exec dbus-run-session -- python3 bench/desktop/walk_memory.py \
      [--build build] [--runs 5] [--maps] [PROGRAM ...]'
PROGRAMs (default: the build's ostrel-budget) are measured in turn, run by run, against the
same budget, so an older build compared with a newer one sees the same machine.

Once: the real service with development sign-in on a throw-away folder; the program (driven by
WebKitWebDriver) signs in, and the household generator's year of statements, plan and budget
amounts go in through the service. Then, each run: the program as a person starts it (no
driver), Home, a click on each page's link in the side navigation in turn (waiting for its
title, then for the page to settle), Home again, and the proportional set size (PSS,
/proc/PID/smaps_rollup) of the program and every process it started, 40 s later (the web
process looks at its own memory every 30 s), taken only while no other program on the machine
has a web view (they would share the engine's pages and lower ours). --maps also lists the
largest mappings of each process.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "desktop", "tests", "integration"))
sys.path.insert(0, HERE)
from harness import Desktop, WebDriver, ended, wait_until  # noqa: E402
from startup_memory import descendants, name  # noqa: E402

with open(os.path.join(ROOT, "config", "product.json")) as f:
    CONFIG = json.load(f)
ORIGIN = CONFIG["service_origin"]
START = f"{CONFIG['page_scheme']}://{CONFIG['page_host']}/index.html"
SUFFIX = f" · {CONFIG['product_name']}"
PAGES = ["Home", "Transactions", "Budget", "Plan", "Forecast", "Reports", "Import", "Review", "AI log", "Rules",
         "Accounts", "Settings"]
SETTLE_S = 2.0  # after a page's title changes: its one or two requests, the drawing, a paint
FINAL_S = 40.0  # on Home, before reading memory: the web process looks at its own every 30 s


def rollup(pid):
    """PSS and its anonymous and file-backed parts, in KiB, as the kernel counts them."""
    out = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("Pss", "Pss_Anon", "Pss_File", "Pss_Shmem"):
                out[key] = int(rest.split()[0])
    return out


def footprint_kib(pid):
    """Dirty private anonymous memory: what the web engine's memory-pressure check compares with
    its limit."""
    total, anonymous = 0, False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if "-" in head[0] and not head[0].endswith(":"):
                anonymous = len(head) < 6 or head[5] == "[heap]" or head[5].startswith("[stack")
            elif anonymous and head[0] == "Private_Dirty:":
                total += int(head[1])
    return total


def by_mapping(pid, top=12):
    """The largest shares of `pid`'s PSS by what is mapped (a library, the heap, anonymous memory)."""
    sums, what = {}, None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = line.split()
            if "-" in head[0] and not head[0].endswith(":"):
                what = head[5] if len(head) > 5 else "[anonymous]"
            elif head[0] == "Pss:":
                sums[what] = sums.get(what, 0) + int(head[1])
    return sorted(sums.items(), key=lambda kv: -kv[1])[:top]


def foreign_web_views(ours):
    """Processes of other programs with the web engine mapped: its pages are shared with them,
    which lowers our PSS, so a fair reading waits until there are none."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or int(pid) in ours:
            continue
        try:
            with open(f"/proc/{pid}/maps") as f:
                if "libjavascriptcoregtk" in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def memory(root, maps=False):
    """The kernel's PSS of each process of the program, once no other program has a web view."""
    wait_until(lambda: not foreign_web_views(descendants(root)), 120, 1, "other programs' web views to end")
    found = {}
    for pid in descendants(root):
        try:
            p = {"pid": pid, **rollup(pid), "footprint": footprint_kib(pid)}
            if maps:
                p["maps"] = by_mapping(pid)
        except OSError:
            continue
        key, n = name(pid), 2
        while key in found:  # a second web process, say
            key, n = f"{name(pid)} {n}", n + 1
        found[key] = p
    return found


def call(token, method, path, body=None, content_type="application/json"):
    data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
    headers = {"Authorization": f"Bearer {token}"}
    if data is not None:
        headers["Content-Type"] = content_type
    request = urllib.request.Request(ORIGIN + path, data=data, method=method, headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=60) as f:
            return json.load(f)
    except urllib.error.HTTPError as e:
        raise RuntimeError(f"{method} {path}: {e.code} {e.read()[:200]!r}") from None


def load_household(token, budget, scratch):
    """A year ending yesterday: accounts, every statement file, the regular payments, amounts."""
    b = f"/api/b/{budget}"
    start = time.strftime("%Y-%m-%d", time.gmtime(time.time() - 366 * 86400))
    out = os.path.join(scratch, "household")
    subprocess.run(["node", os.path.join(ROOT, "bench", "household", "generate.mjs"), "--years", "1", "--start", start,
                    "--out", out], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "truth.json")) as f:
        truth = json.load(f)
    call(token, "POST", f"{b}/terms", {"accept": True})
    call(token, "POST", f"{b}/setup", {"month_start": 1, "starter": True})
    ids = {}
    for a in truth["accounts"]:
        made = call(token, "POST", f"{b}/accounts", {
            "name": a["name"], "kind": {"credit_card": "credit"}.get(a["kind"], a["kind"]), "bank": "Bench Bank",
            "opening_pence": a["opening_pence"], "opening_date": truth["start"]})
        ids[a["id"]] = made.get("id") or made["account"]["id"]
    for f in truth["files"]:
        with open(os.path.join(out, f["path"]), "rb") as file:
            imp = call(token, "POST", f"{b}/imports?account={ids[f['account']]}&name={os.path.basename(f['path'])}",
                       file.read(), "application/octet-stream")
        imp = imp.get("import", imp)
        for _ in range(240):
            if imp["status"] != "reading":
                break
            time.sleep(0.25)
            imp = call(token, "GET", f"{b}/imports/{imp['id']}")
            imp = imp.get("import", imp)
        if imp["status"] == "check":  # does not add up: taken as it is
            call(token, "POST", f"{b}/imports/{imp['id']}/accept", {})
    categories = call(token, "GET", f"{b}/categories")["categories"]
    by_name = {c["name"]: c["id"] for c in categories}
    for r in truth["regular_payments"]:
        if not r["amounts"]:
            continue
        last = r["amounts"][-1]
        call(token, "POST", f"{b}/planned", {
            "name": r["payee"], "amount": last["amount_pence"], "category_id": by_name.get(r["category"]),
            "account_id": ids[r["account"]], "match": "", "tolerance_pct": 10, "active": True,
            "schedule": {"freq": "monthly", "start": last["from"], "end": None,
                         "day": -1 if r["day_of_month"] > 28 else r["day_of_month"], "last_working": False,
                         "shift": "after"}})
    month = call(token, "GET", b)["month"]
    for c in categories:
        if c["kind"] != "income":
            call(token, "PUT", f"{b}/month/{month}/{c['id']}", {"amount": 5000 + (len(c["name"]) * 1733) % 30000})
    for _ in range(480):
        if not call(token, "GET", f"{b}/jobs")["working"]:
            break
        time.sleep(0.5)
    return call(token, "GET", f"{b}/transactions?limit=1&offset=0")["total"]


def sign_in_and_seed(desktop, program, scratch):
    """Signs in through the program (its token lands in its own local storage), seeds the budget,
    and reads where each side link is drawn."""
    driver = WebDriver(desktop, program)
    pid = None
    try:
        driver.get(START)
        pid = driver.program_pid(program)
        h1 = "const h = document.querySelector('#app h1'); return h ? h.textContent : null;"
        wait_until(lambda: driver.execute(h1) == "A budget that keeps itself on track", 30, what="the signed-out screen")
        driver.click("#app button.big")
        token = wait_until(lambda: driver.execute("return localStorage.getItem('ostrel-budget-token');"), 30,
                           what="a session token")
        budget = wait_until(lambda: driver.execute("return localStorage.getItem('ostrel-budget-current');"), 30,
                            what="the budget opened")
        total = load_household(token, budget, scratch)
        driver.execute("location.hash = '#/home'; location.reload();")
        links = wait_until(lambda: driver.execute(
            "return [...document.querySelectorAll('.side a.side-link')].map(a => { const r = a.getBoundingClientRect();"
            " return [a.textContent.trim(), Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; });"), 30,
            what="the side navigation")
        # Review's link carries its count after the label.
        links = [[next(p for p in PAGES if label.startswith(p)), x, y] for label, x, y in links]
        return total, links
    finally:
        driver.close()
        # Until it has gone it holds the single-instance name, and a new start would hand over to it.
        wait_until(lambda: pid is None or ended(pid), 30, what="the driven program to end")


def titles(program):
    return [line[len("title "):] for line in program.lines if line.startswith("title ")]


def one_run(desktop, binary, links, maps):
    program = desktop.start([binary, "--smoke"])
    try:
        wait_until(lambda: "Home" + SUFFIX in titles(program), 60, what="Home")
        [window] = wait_until(lambda: desktop.windows("^Ostrel Budget$"), what="the main window")
        time.sleep(FINAL_S)
        after_start = memory(program.process.pid, maps)
        for label, x, y in links[1:] + links[:1]:
            seen = len(titles(program))
            desktop.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"])
            wait_until(lambda: label + SUFFIX in titles(program)[seen:], 30, what=f"the page {label}")
            time.sleep(SETTLE_S)
        time.sleep(FINAL_S - SETTLE_S)
        return after_start, memory(program.process.pid, maps)
    finally:
        program.stop()


def total_mib(m):
    return sum(p["Pss"] for p in m.values()) / 1024


def report(results, index, what):
    print(f"{what}: all processes PSS median {statistics.median(total_mib(r[index]) for r in results):.1f} MiB "
          f"({', '.join(f'{total_mib(r[index]):.1f}' for r in results)})")
    for process in results[0][index]:
        def median(key):
            return statistics.median(r[index].get(process, {}).get(key, 0) / 1024 for r in results)
        print(f"  {process}: {median('Pss'):.1f} MiB (anonymous {median('Pss_Anon'):.1f}, files "
              f"{median('Pss_File'):.1f}, shared memory {median('Pss_Shmem'):.1f}; own heaps {median('footprint'):.1f})")
        for mapped, kib in results[-1][index][process].get("maps", []):
            print(f"      {kib / 1024:6.1f} MiB {mapped}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--maps", action="store_true")
    parser.add_argument("programs", nargs="*")
    args = parser.parse_args()
    service_program = os.path.join(args.build, "service", "ostrel-budget-service")
    programs = [os.path.abspath(p) for p in args.programs] or [os.path.join(args.build, "desktop", "ostrel-budget")]
    for program in programs + [service_program]:
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build first")
    scratch = tempfile.mkdtemp(prefix="ostrel-bench-walk-")
    service = subprocess.Popen([service_program, "--listen", ORIGIN.split("//")[1], "--data",
                                os.path.join(scratch, "data"), "--dev-login"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    desktop = None
    try:
        for line in service.stderr:
            if "listening on" in line:
                threading.Thread(target=service.stderr.read, daemon=True).start()
                break
        else:
            sys.exit(f"the service did not start on {ORIGIN} (is the port taken? run in a private network namespace)")
        desktop = Desktop()
        total, links = sign_in_and_seed(desktop, programs[0], scratch)
        print(f"budget: {total} transactions over a year; pages walked: {', '.join(l[0] for l in links)}")
        results = {p: [] for p in programs}
        for i in range(args.runs):
            for program in programs:
                results[program].append(one_run(desktop, program, links, args.maps))
                start, walked = results[program][-1]
                print(f"run {i + 1} {program}: Home after start {total_mib(start):.1f} MiB, after the walk "
                      f"{total_mib(walked):.1f} MiB (load {os.getloadavg()[0]:.1f})", flush=True)
        print(f"runs: {args.runs}, load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        for program in programs:
            print(f"== {program}")
            report(results[program], 0, "Home after start")
            report(results[program], 1, "Home after the walk")
    finally:
        if desktop:
            desktop.close()
        service.terminate()
        service.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
