#!/usr/bin/env python3
"""Instructions per request, counted by callgrind: repeatable whatever else the machine does,
where wall times on a shared machine are not.

Starts the service program under callgrind on a data folder made beforehand (for instance by
`ostrel-plan-bench ... --keep DIR`), signs in as `dev` (development sign-in), then for each path
zeroes the counts, sends it N times over one keep-alive connection and reads the instructions
the service's request handling took (everything under Router::dispatch: the session check, the
handler and writing the answer's JSON, but not the socket). Prints each path's instructions per
request and its ratio to the first path's (give /api/me first).

    bench/common/callgrind.py SERVICE_PROGRAM DATA_DIR [--requests N] PATH...

Paths may use {budget} (the first budget's id), {month} (its current month) and {today}.
"""
import glob
import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from datetime import date


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(conn, method, path, token=None, body=None):
    headers = {"Content-Type": "application/json"}
    if token:
        headers["Authorization"] = "Bearer " + token
    conn.request(method, path, body=json.dumps(body) if body is not None else None, headers=headers)
    res = conn.getresponse()
    data = res.read()
    if res.status != 200:
        raise RuntimeError(f"{method} {path} answered {res.status}: {data[:200]!r}")
    return json.loads(data)


def total_instructions(out_file):
    """The Ir total of one callgrind dump."""
    with open(out_file) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise RuntimeError("no totals in " + out_file)


def main():
    args = sys.argv[1:]
    requests = 20
    if "--requests" in args:
        i = args.index("--requests")
        requests = int(args[i + 1])
        del args[i:i + 2]
    program, data, paths = args[0], args[1], args[2:]
    work = tempfile.mkdtemp(prefix="ostrel-callgrind-")
    port = free_port()
    out = os.path.join(work, "callgrind.out")
    proc = subprocess.Popen(
        ["valgrind", "--tool=callgrind", "--collect-atstart=no",
         "--toggle-collect=ostrel::http::Router::dispatch*", f"--callgrind-out-file={out}",
         program, "--dev-login", "--listen", f"127.0.0.1:{port}", "--data", data,
         # Where the benches that keep a folder put its key (bench/common/service.h, key_file).
         "--key-file", data.rstrip("/") + ".key"],
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "service.log"), "w"))
    try:
        conn = None
        for _ in range(600):
            if proc.poll() is not None:
                with open(os.path.join(work, "service.log")) as f:
                    raise RuntimeError("the service ended under callgrind: " + f.read()[-2000:])
            try:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
                call(conn, "GET", "/api/auth/app-config")
                break
            except OSError:
                conn = None
                time.sleep(0.1)
        if conn is None:
            raise RuntimeError("the service did not start under callgrind")
        token = call(conn, "POST", "/api/auth/app", body={"as": "dev", "device": "bench"})["token"]
        me = call(conn, "GET", "/api/me", token)
        budget = me["budgets"][0]["id"]
        month = call(conn, "GET", f"/api/b/{budget}", token)["month"]
        names = {"budget": budget, "month": month, "today": date.today().isoformat()}
        first = None
        print(f"{requests} requests each, instructions per request (under Router::dispatch)")
        for n, path in enumerate(paths):
            path = path.format(**names)
            call(conn, "GET", path, token)  # warm: statements prepared, pages cached
            subprocess.run(["callgrind_control", "--zero", str(proc.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(requests):
                call(conn, "GET", path, token)
            subprocess.run(["callgrind_control", f"--dump=path{n}", str(proc.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            dumps = sorted(glob.glob(out + "*"), key=os.path.getmtime)
            each = total_instructions(dumps[-1]) / requests
            first = first or each
            print(f"  {path:<60} {each / 1e6:10.2f} M  {each / first:6.1f} x  ({dumps[-1]})")
        print("dumps kept in", work, "(callgrind_annotate FILE)")
    finally:
        proc.terminate()
        proc.wait()


if __name__ == "__main__":
    main()
