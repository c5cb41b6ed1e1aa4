#!/usr/bin/env python3
"""Ledger benchmark: statement uploads from upload to done, and the transactions list with and
without a search over 50,000 transactions. Starts the given service program on a temporary data
directory, talks to it over loopback with one kept-alive connection, and prints medians.

    bench/ledger/bench.py build-ledger/service/ostrel-budget-service
"""
import http.client
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import date, timedelta

SHOPS = ["TESCO STORES {n}", "SAINSBURYS S/MKTS", "ALDI {n}", "COSTA COFFEE {n}", "PRET A MANGER",
         "AMAZON.CO.UK*{n}", "TFL TRAVEL CH", "BOOTS {n}", "ARGOS LTD", "GREGGS {n}", "SHELL {n}",
         "DELIVEROO", "NETFLIX.COM", "OCTOPUS ENERGY", "THAMES WATER", "COUNCIL TAX DD"]


def statement(rows, start, rnd):
    """A signed-amount CSV with a running balance that adds up, `rows` rows from `start`."""
    lines = ["Date,Description,Amount,Balance"]
    balance = 100000
    day = start
    for i in range(rows):
        if i % 4 == 0:
            day += timedelta(days=1)
        if i % 40 == 0:
            amount = 250000
            text = "ACME LTD SALARY"
        else:
            amount = -rnd.randint(100, 9000)
            text = rnd.choice(SHOPS).format(n=rnd.randint(1000, 9999))
        balance += amount
        lines.append(f"{day:%d/%m/%Y},{text},{amount / 100:.2f},{balance / 100:.2f}")
    return "\n".join(lines) + "\n", day


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Client:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port)
        self.token = None

    def call(self, method, path, body=None, content_type="application/json"):
        headers = {}
        if self.token:
            headers["Authorization"] = "Bearer " + self.token
        if body is not None:
            if not isinstance(body, (bytes, str)):
                body = json.dumps(body)
            headers["Content-Type"] = content_type
        self.conn.request(method, path, body=body, headers=headers)
        res = self.conn.getresponse()
        data = res.read()
        if res.getheader("Content-Type", "").startswith("application/json"):
            return res.status, json.loads(data)
        return res.status, data


def person(port, name):
    """Signs `name` in (development sign-in), readies their personal budget with the starter
    categories and one current account: the client, the budget's path and the account's id."""
    c = Client(port)
    _, signed = c.call("POST", "/api/auth/app", {"as": name, "device": "bench"})
    c.token = signed["token"]
    _, me = c.call("GET", "/api/me")
    budget = next(b["id"] for b in me["budgets"] if b["personal"])
    base = f"/api/b/{budget}"
    c.call("POST", base + "/terms", {"accept": True})
    c.call("POST", base + "/setup", {"month_start": 1, "starter": True})
    _, acct = c.call("POST", base + "/accounts", {"name": "Current", "kind": "current",
                                                   "opening_pence": 0, "opening_date": "2000-01-01"})
    return c, base, acct["id"]


def timed(fn, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t) * 1000)
    return times


def main():
    program = sys.argv[1]
    data = tempfile.mkdtemp(prefix="ostrel-ledger-bench-")
    port = free_port()
    proc = subprocess.Popen([program, "--dev-login", "--listen", f"127.0.0.1:{port}", "--data", data, "--key-file", data + ".key"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.1).close()
                break
            except OSError:
                time.sleep(0.05)
        c, base, account = person(port, "bench")

        # Five 10,000-row statements, one after another in time: 50,000 transactions in all.
        rnd = random.Random(1)
        day = date(2010, 1, 1)
        uploads = []
        for i in range(5):
            text, day = statement(10000, day, rnd)
            t = time.perf_counter()
            status, imp = c.call("POST", f"{base}/imports?account={account}&name=s{i}.csv", text, "text/csv")
            uploads.append((time.perf_counter() - t) * 1000)
            assert status == 200 and imp["status"] == "done", imp
            assert imp["stats"]["added"] == 10000, imp["stats"]
        size = len(text.encode())
        print(f"10,000-row CSV ({size // 1024} KB), upload to done: "
              f"median {statistics.median(uploads):.0f} ms, each {', '.join(f'{u:.0f}' for u in uploads)} ms")

        _, page = c.call("GET", base + "/transactions?limit=200&offset=0")
        assert page["total"] == 50000, page["total"]
        cold = timed(lambda: c.call("GET", base + "/transactions?q=tesco&limit=200&offset=0"), 1)[0]
        print(f"first search (opens 50,000 payees and descriptions): {cold:.0f} ms")
        for label, query in [("no search", "limit=200&offset=0"),
                             ("q=tesco", "q=tesco&limit=200&offset=0"),
                             ("q=12.50", "q=12.50&limit=200&offset=0"),
                             ("q=tesco, 2nd page", "q=tesco&limit=200&offset=200"),
                             ("category=none&from&to", "category=none&from=2011-01-01&to=2011-12-31&limit=200&offset=0")]:
            times = timed(lambda: c.call("GET", f"{base}/transactions?{query}"), 31)
            print(f"GET /transactions 200 rows, {label}: median {statistics.median(times):.1f} ms, "
                  f"p90 {sorted(times)[int(len(times) * 0.9)]:.1f} ms")
        t = timed(lambda: c.call("GET", base + "/export.csv"), 5)
        print(f"export of 50,000: median {statistics.median(t):.0f} ms")
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(data, ignore_errors=True)
        if os.path.exists(data + ".key"):
            os.remove(data + ".key")


if __name__ == "__main__":
    main()
