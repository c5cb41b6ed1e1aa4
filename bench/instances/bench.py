#!/usr/bin/env python3
"""One service instance on SQLite, and one and two on PostgreSQL, side by side: requests per second
and p50/p99 of GET /home and of a statement upload with its AI pass, under concurrent clients on
loopback, with the CPU time the service and the database each spent.

    bench/instances/bench.py build/service/ostrel-budget-service [--households 200] [--rows 1000]
        [--clients 16] [--seconds 15] [--uploads 3] [--cores 0,1]

Every household is seeded through the API (a year's statement, read and passed by the AI). The
service instances and the PostgreSQL server run on --cores only (taskset), so the figures are
those of a machine that size; the clients run on the other cores. Two instances share the clients
alternately, as a load balancer would.
"""
import argparse, http.client, json, multiprocessing as mp, os, random, shutil, socket, subprocess
import sys, tempfile, time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SHOPS = ["TESCO STORES", "SAINSBURYS", "SHELL OIL", "NETFLIX.COM", "OCTOPUS ENERGY", "PRET A MANGER",
         "AMAZON MKTPLACE", "TFL TRAVEL", "BOOTS", "COSTA COFFEE", "WAITROSE", "THAMES WATER"]


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def statement(year, months, rows, seed):
    rnd = random.Random(seed)
    lines = ["Date,Description,Amount"]
    per_month = max(1, rows // len(months))
    for m in months:
        lines.append(f"{year}-{m:02d}-25,SALARY ACME LTD,2450.00")
        for i in range(per_month - 1):
            day = 1 + i * 28 // per_month
            shop = rnd.choice(SHOPS)
            lines.append(f"{year}-{m:02d}-{day:02d},{shop} {rnd.randrange(10**6)},-{rnd.randrange(100, 9000) / 100:.2f}")
    return "\n".join(lines) + "\n"


class Client:
    def __init__(self, port):
        self.port = port
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)

    def call(self, method, path, token=None, body=None, kind="application/json"):
        headers = {"Content-Type": kind}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = body if isinstance(body, (bytes, str)) or body is None else json.dumps(body)
        for attempt in range(2):
            try:
                self.conn.request(method, path, body=data, headers=headers)
                r = self.conn.getresponse()
                raw = r.read()
                return r.status, (json.loads(raw) if raw[:1] in (b"{", b"[") else raw)
            except (http.client.HTTPException, ConnectionError):
                self.conn.close()
                self.conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=120)
        raise RuntimeError(f"{method} {path} failed")


def wait_idle(c, token, budget):
    while c.call("GET", f"/api/b/{budget}/jobs", token)[1].get("working"):
        time.sleep(0.05)


def seed_one(args):
    port, i, rows = args
    c = Client(port)
    token = c.call("POST", "/api/auth/app", body={"as": f"house{i}", "device": "bench"})[1]["token"]
    me = c.call("GET", "/api/me", token)[1]
    budget = [b["id"] for b in me["budgets"] if b["personal"]][0]
    c.call("POST", f"/api/b/{budget}/terms", token, {"accept": True})
    c.call("POST", f"/api/b/{budget}/setup", token, {"month_start": 1, "starter": True})
    account = c.call("POST", f"/api/b/{budget}/accounts", token,
                     {"name": "Joint current", "kind": "current", "opening_pence": 100000,
                      "opening_date": "2025-01-01"})[1]["id"]
    csv = statement(2025, range(1, 13), rows, i)
    status, body = c.call("POST", f"/api/b/{budget}/imports?account={account}&name=year.csv", token, csv, "text/csv")
    if status != 200:
        raise RuntimeError(f"seeding household {i}: {status} {body}")
    wait_idle(c, token, budget)
    return (token, budget, account)


def home_client(args):
    ports, households, seconds, seed = args
    rnd = random.Random(seed)
    clients = [Client(p) for p in ports]
    lat = []
    end = time.monotonic() + seconds
    n = 0
    while time.monotonic() < end:
        token, budget, _ = rnd.choice(households)
        c = clients[n % len(clients)]
        n += 1
        t = time.perf_counter()
        status, _ = c.call("GET", f"/api/b/{budget}/home", token)
        lat.append(time.perf_counter() - t)
        if status != 200:
            raise RuntimeError(f"home answered {status}")
    return lat


def upload_client(args):
    ports, household, uploads, index, first = args
    token, budget, account = household
    lat = []
    for k in range(first, first + uploads):  # a month of its own each, so nothing is a duplicate
        c = Client(ports[(index + k) % len(ports)])
        csv = statement(2026 + k // 12, [1 + k % 12], 90, index * 100 + k)
        t = time.perf_counter()
        status, body = c.call("POST", f"/api/b/{budget}/imports?account={account}&name=m.csv", token, csv, "text/csv")
        if status != 200 or body.get("status") not in ("done", "reading"):
            raise RuntimeError(f"upload answered {status} {body if status != 200 else body.get('status')}")
        wait_idle(c, token, budget)
        lat.append(time.perf_counter() - t)
    return lat


def cpu_seconds(pids):
    total = 0.0
    tick = os.sysconf("SC_CLK_TCK")
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / tick  # utime, stime
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def children_of(pid):
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    out.append(int(entry))
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
    return out


class Cluster:
    def __init__(self, cores):
        self.dir = tempfile.mkdtemp(prefix="ostrel-bench-pg.")
        os.chmod(self.dir, 0o755)
        self.conninfo = subprocess.check_output(["taskset", "-c", cores, os.path.join(ROOT, "scripts/postgres"),
                                                 "start", self.dir], text=True).strip()
        with open(os.path.join(self.dir, "data", "postmaster.pid")) as f:
            self.postmaster = int(f.readline())

    def pids(self):  # the server's processes: its backends come and go with the connections
        return [self.postmaster] + children_of(self.postmaster)

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts/postgres"), "stop", self.dir], check=False)


class Instances:
    """One service instance (or, through `together`, several) on `data` and perhaps a server."""
    def __init__(self, program, cores, data, conninfo=None):
        port = free_port()
        cmd = ["taskset", "-c", cores, program, "--listen", f"127.0.0.1:{port}", "--data", data,
               "--key-file", os.path.join(os.path.dirname(data), "sealing.key"), "--dev-login"]
        if conninfo:
            cmd += ["--database", conninfo]
        log_path = os.path.join(os.path.dirname(data), f"service-{port}.log")
        log = open(log_path, "w")
        self.procs, self.ports = [subprocess.Popen(cmd, stdout=log, stderr=log)], [port]
        for _ in range(200):
            try:
                Client(port).call("GET", "/api/auth/app-config")
                break
            except (RuntimeError, OSError):
                time.sleep(0.05)
        else:
            with open(log_path) as f:
                raise RuntimeError(f"the service on port {port} did not start: {f.read()[-2000:]}")

    @classmethod
    def together(cls, *groups):
        both = cls.__new__(cls)
        both.procs = [p for g in groups for p in g.procs]
        both.ports = [p for g in groups for p in g.ports]
        return both

    def pids(self):
        return [p.pid for p in self.procs]

    def stop(self):
        for p in self.procs:
            p.terminate()
        for p in self.procs:
            p.wait(timeout=60)


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] * 1000 if values else 0.0


def measure(name, instances, households, o, db_pids, first_month):
    rows = []
    with mp.Pool(o.clients) as pool:
        pool.map(home_client, [(instances.ports, households, 2, s) for s in range(o.clients)])  # warm
        for what, fn, work in (
                ("GET /home", home_client,
                 [(instances.ports, households, o.seconds, s) for s in range(o.clients)]),
                ("upload + AI pass", upload_client,
                 [(instances.ports, households[i], o.uploads, i, first_month) for i in range(o.clients)])):
            s0, d0, t0 = cpu_seconds(instances.pids()), cpu_seconds(db_pids()), time.monotonic()
            lat = [x for part in pool.map(fn, work) for x in part]
            wall = time.monotonic() - t0
            s1, d1 = cpu_seconds(instances.pids()), cpu_seconds(db_pids())
            rows.append((name, what, len(lat), len(lat) / wall, percentile(lat, 0.5), percentile(lat, 0.99),
                         s1 - s0, d1 - d0, wall))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("program")
    ap.add_argument("--households", type=int, default=200)
    ap.add_argument("--rows", type=int, default=1000)
    ap.add_argument("--clients", type=int, default=16)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--uploads", type=int, default=3)
    ap.add_argument("--cores", default="0,1")
    o = ap.parse_args()
    program = os.path.abspath(o.program)
    results = []
    work = tempfile.mkdtemp(prefix="ostrel-bench-instances.")
    cluster = None
    try:
        for dialect in ("sqlite", "postgresql"):
            data = os.path.join(work, dialect, "data")
            os.makedirs(data)
            conninfo = None
            if dialect == "postgresql":
                cluster = Cluster(o.cores)
                subprocess.run(["psql", cluster.conninfo, "-qc", "CREATE DATABASE bench"], check=True)
                conninfo = cluster.conninfo.replace("dbname=postgres", "dbname=bench")
            one = Instances(program, o.cores, data, conninfo)
            t = time.monotonic()
            with mp.Pool(8) as pool:
                households = pool.map(seed_one, [(one.ports[0], i, o.rows) for i in range(o.households)])
            print(f"{dialect}: seeded {o.households} households of {o.rows} rows in {time.monotonic() - t:.0f} s",
                  file=sys.stderr)
            db_pids = cluster.pids if cluster else (lambda: [])
            results += measure(f"{dialect}, 1 instance", one, households, o, db_pids, 0)
            if dialect == "postgresql":
                two = Instances(program, o.cores, data, conninfo)
                results += measure(f"{dialect}, 2 instances", Instances.together(one, two), households, o, db_pids,
                                   o.uploads)
                two.stop()
            one.stop()
    finally:
        if cluster:
            cluster.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("| Store | What | Done | Per second | p50 | p99 | Service CPU | Database CPU |")
    print("|---|---|---|---|---|---|---|---|")
    for name, what, n, rps, p50, p99, s, d, wall in results:
        print(f"| {name} | {what} | {n:,} | {rps:,.1f} | {p50:.1f} ms | {p99:.1f} ms | "
              f"{s:.1f} s ({s / wall:.2f} cores) | {d:.1f} s ({d / wall:.2f} cores) |")


if __name__ == "__main__":
    main()
