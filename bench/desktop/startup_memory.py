"""Desktop program benchmark: start-up time, memory of every process, asset store sizes.

Run by hand (not a test):  dbus-run-session -- python3 bench/desktop/startup_memory.py [build-dir] [runs]
Start-up is timed from spawning the process to the start page's load-finished (the program's hidden
--smoke option prints that moment, also measured from its own process start). Memory is the
proportional set size (PSS, /proc/PID/smaps_rollup) of the program and every process it started,
read once the page has settled, with WEBKIT_DISABLE_DMABUF_RENDERER left for the program to set.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "desktop", "tests", "integration"))
from harness import Desktop  # noqa: E402



def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def descendants(root):
    children = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(pid))
            except (OSError, ValueError):
                pass
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_ms(pid):
    """User plus system CPU time of a process, children it has waited for included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = sum(int(x) for x in fields[11:15])
    return ticks * 1000 / os.sysconf("SC_CLK_TCK")


def name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


def one_run(binary):
    desktop = Desktop()
    try:
        started = time.monotonic()
        program = desktop.start([binary, "--smoke"])
        line = program.wait_line("load-finished", 60)
        wall_ms = (time.monotonic() - started) * 1000
        inner_ms = int(line.split()[1])
        cpu = 0.0
        for pid in descendants(program.process.pid):
            try:
                cpu += cpu_ms(pid)
            except OSError:
                pass
        time.sleep(3)  # let the page's first work and the helpers settle
        memory = {}
        for pid in descendants(program.process.pid):
            try:
                memory[f"{name(pid)}[{pid}]"] = pss_kib(pid)
            except OSError:
                pass
        main_kib = memory.pop(f"{name(program.process.pid)}[{program.process.pid}]")
        return wall_ms, inner_ms, main_kib, memory, cpu
    finally:
        desktop.close()


def asset_sizes(build):
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run([os.path.join(build, "desktop", "ostrel-embed"), "assets", os.path.join(ROOT, "client-dist"),
                              os.path.join(tmp, "store.cpp")], capture_output=True, text=True, check=True).stdout
    return out.strip()


def main():
    build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(ROOT, "build-desktop")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = [one_run(os.path.join(build, "desktop", "ostrel-budget")) for _ in range(runs)]
    walls = [r[0] for r in results]
    inner = [r[1] for r in results]
    mains = [r[2] / 1024 for r in results]
    totals = [(r[2] + sum(r[3].values())) / 1024 for r in results]
    print(f"runs: {runs}")
    print(f"start to load-finished (spawn, wall): median {statistics.median(walls):.0f} ms, "
          f"min {min(walls):.0f}, max {max(walls):.0f}")
    print(f"start to load-finished (from process start): median {statistics.median(inner):.0f} ms")
    print(f"CPU time of all processes until load-finished: median {statistics.median(r[4] for r in results):.0f} ms "
          f"(load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores while measuring)")
    print(f"main process PSS: median {statistics.median(mains):.1f} MiB")
    print(f"all processes PSS: median {statistics.median(totals):.1f} MiB")
    print("last run, helpers: " + ", ".join(f"{k} {v / 1024:.1f} MiB" for k, v in results[-1][3].items()))
    print(asset_sizes(build))


if __name__ == "__main__":
    main()
