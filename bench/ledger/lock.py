#!/usr/bin/env python3
"""Lock benchmark: does one person's big import hold everybody else up?

One person uploads a 50,000-row statement; while the service reads it and the AI's pass works
through it, another person (their own budget) keeps asking for Home and adding a transaction by
hand, in turn, on one kept-alive connection. Prints their latencies (p50, p99, worst) and how
many failed, how long the upload and the pass took, and then how long the service takes to stop
on SIGTERM in the middle of a second big pass.

    bench/ledger/lock.py build/service/ostrel-budget-service [--rows N]
"""
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from datetime import date

sys.path.insert(0, os.path.dirname(__file__))
from bench import Client, free_port, person, statement  # noqa: E402


def start(program, data):
    port = free_port()
    proc = subprocess.Popen([program, "--dev-login", "--listen", f"127.0.0.1:{port}", "--data", data, "--key-file", data + ".key"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            c = Client(port)
            c.call("GET", "/api/auth/app-config")
            return proc, port
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the service did not start")


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))] if values else 0


def main():
    program = sys.argv[1]
    rows = int(sys.argv[sys.argv.index("--rows") + 1]) if "--rows" in sys.argv else 50000
    data = tempfile.mkdtemp(prefix="ostrel-lock-bench-")
    proc, port = start(program, data)
    try:
        big, base_a, account_a = person(port, "importer")
        other, base_b, account_b = person(port, "neighbour")
        text, _ = statement(rows, date(2015, 1, 1), random.Random(3))

        done = threading.Event()
        upload_ms = []

        def upload():
            c = Client(port)
            c.token = big.token
            t = time.perf_counter()
            status, imp = c.call("POST", f"{base_a}/imports?account={account_a}&name=big.csv", text, "text/csv")
            upload_ms.append((time.perf_counter() - t) * 1000)
            if status != 200:
                print("upload failed:", status, str(imp)[:200])
            done.set()

        t0 = time.perf_counter()
        threading.Thread(target=upload, daemon=True).start()
        latencies, failures, n = [], 0, 0
        pass_started = None
        while True:
            n += 1
            t = time.perf_counter()
            if n % 2:
                status, _ = other.call("GET", base_b + "/home")
            else:
                status, _ = other.call("POST", base_b + "/transactions",
                                       {"account_id": account_b, "date": "2025-03-01", "amount": -n,
                                        "payee": f"Shop {n}", "category_id": None, "memo": ""})
            latencies.append((time.perf_counter() - t) * 1000)
            if status >= 500:
                failures += 1
            if done.is_set():
                if pass_started is None:
                    pass_started = time.perf_counter()
                c = Client(port)
                c.token = big.token
                _, jobs = c.call("GET", base_a + "/jobs")
                if not jobs.get("working"):
                    break
            if time.perf_counter() - t0 > 1800:
                print("gave up after 30 minutes")
                break
        total = time.perf_counter() - t0
        print(f"{rows:,}-row upload answered in {upload_ms[0] / 1000:.1f} s; "
              f"the AI's pass finished {total - upload_ms[0] / 1000:.1f} s later ({total:.1f} s in all)")
        print(f"the other person, {len(latencies)} requests meanwhile (GET /home and POST /transactions "
              f"in turn): p50 {pct(latencies, 0.5):.1f} ms, p99 {pct(latencies, 0.99):.1f} ms, "
              f"worst {max(latencies):.0f} ms, failed {failures}")

        # A stop in the middle of a big pass.
        text2, _ = statement(rows, date(2019, 1, 1), random.Random(4))
        c = Client(port)
        c.token = big.token
        c.call("POST", f"{base_a}/imports?account={account_a}&name=big2.csv", text2, "text/csv")
        time.sleep(1)
        _, jobs = c.call("GET", base_a + "/jobs")
        t = time.perf_counter()
        proc.send_signal(signal.SIGTERM)
        proc.wait()
        print(f"SIGTERM with the pass {'running' if jobs.get('working') else 'done'}: stopped in "
              f"{(time.perf_counter() - t) * 1000:.0f} ms, exit status {proc.returncode}")
    finally:
        if proc.poll() is None:
            proc.terminate()
            proc.wait()
        shutil.rmtree(data, ignore_errors=True)
        if os.path.exists(data + ".key"):
            os.remove(data + ".key")


if __name__ == "__main__":
    main()
