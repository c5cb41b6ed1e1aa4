#!/usr/bin/env python3
"""A big import side by side: the service (upload to `done`, then the AI's pass to its end)
against hledger importing the same CSV with a rules file that sorts the same shops into
accounts. Alternates the two, three rounds each, and prints every time and the medians.

    apt-get install hledger
    bench/ledger/versus.py build/service/ostrel-budget-service [--rows 100000]
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import date

sys.path.insert(0, os.path.dirname(__file__))
from bench import person, statement  # noqa: E402
from lock import start  # noqa: E402

RULES = """skip 1
fields date, description, amount, balance
date-format %d/%m/%Y
currency £
account1 assets:current
if TESCO|SAINSBURYS|ALDI
  account2 expenses:groceries
if COSTA|PRET|GREGGS|DELIVEROO
  account2 expenses:eating out
if TFL|SHELL
  account2 expenses:transport
if AMAZON|ARGOS|BOOTS
  account2 expenses:shopping
if NETFLIX
  account2 expenses:subscriptions
if OCTOPUS|THAMES|COUNCIL
  account2 expenses:bills
if SALARY
  account2 income:salary
"""


def ours(program, text):
    data = tempfile.mkdtemp(prefix="ostrel-versus-")
    proc, port = start(program, data)
    try:
        c, base, account = person(port, "versus")
        t = time.perf_counter()
        status, imp = c.call("POST", f"{base}/imports?account={account}&name=big.csv", text, "text/csv")
        assert status == 200, imp
        while True:
            _, i = c.call("GET", f"{base}/imports/{imp['id']}")
            _, jobs = c.call("GET", base + "/jobs")
            if i["import"]["status"] == "done" and not jobs.get("working"):
                break
            time.sleep(0.1)
        return time.perf_counter() - t
    finally:
        proc.terminate()
        proc.wait()
        shutil.rmtree(data, ignore_errors=True)


def theirs(text):
    work = tempfile.mkdtemp(prefix="hledger-versus-")
    try:
        csv = os.path.join(work, "big.csv")
        with open(csv, "w") as f:
            f.write(text)
        with open(csv + ".rules", "w") as f:
            f.write(RULES)
        journal = os.path.join(work, "main.journal")
        open(journal, "w").close()
        t = time.perf_counter()
        subprocess.run(["hledger", "-f", journal, "import", csv], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - t
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    program = sys.argv[1]
    rows = int(sys.argv[sys.argv.index("--rows") + 1]) if "--rows" in sys.argv else 100000
    text, _ = statement(rows, date(2000, 1, 1), random.Random(5))
    a, b = [], []
    for _ in range(3):
        a.append(ours(program, text))
        b.append(theirs(text))
    print(f"{rows:,} rows ({len(text) // 1024} KB):")
    print(f"  this service, upload to the end of the AI's pass: {', '.join(f'{x:.1f}' for x in a)} s, median {statistics.median(a):.1f} s")
    print(f"  hledger import with rules: {', '.join(f'{x:.1f}' for x in b)} s, median {statistics.median(b):.1f} s")
    print(f"  ratio: {statistics.median(a) / statistics.median(b):.2f}")


if __name__ == "__main__":
    main()
