// What the end-to-end suites share: the real budget service on a throw-away data folder,
// the step runner whose PASS / FAIL / SKIP lines e2e/run counts, and service probes.
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '..');
export const buildDir = path.resolve(process.env.OSTREL_BUILD_DIR || path.join(repo, 'build'));
export const serviceBinary = path.join(buildDir, 'service', 'ostrel-budget-service');
export const clientDist = path.join(repo, 'client-dist');
export const reports = path.join(here, 'reports');
export const fixtures = path.join(here, 'fixtures');

/** A free loopback port (asked of the kernel, then released). */
export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {net.AddressInfo} */ (s.address());
      s.close(() => resolve(port));
    });
  });
}

/** The real service with development sign-in, serving the built client. Stopped by its pid only. */
export class Service {
  /** `devLogin` false: the service's own sign-in pages only; `args`: more options. */
  constructor({ port, data, devLogin = true, args = [] } = {}) {
    this.port = port;
    this.data = data;
    this.devLogin = devLogin;
    this.args = args;
    this.proc = null;
    this.log = '';
  }

  get origin() {
    return `http://127.0.0.1:${this.port}`;
  }

  async start() {
    this.port ??= await freePort();
    this.data ??= await fs.mkdtemp(path.join(os.tmpdir(), 'ostrel-e2e-data-'));
    // A port just given up can take a moment to be free again: try a few times.
    for (let attempt = 0; ; attempt++) {
      try {
        await this.#spawn();
        return this;
      } catch (e) {
        if (attempt >= 20) throw e;
        await sleep(250);
      }
    }
  }

  #spawn() {
    // The key beside the scratch folder, never in the secret store of whoever runs the suites.
    const args = ['--listen', `127.0.0.1:${this.port}`, '--data', this.data, '--key-file', `${this.data}.key`, '--client-dist', clientDist,
      ...(this.devLogin ? ['--dev-login'] : []), ...this.args];
    const proc = spawn(serviceBinary, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    this.proc = proc;
    this.stopping = false;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`the service did not start: ${this.log}`)), 15000);
      proc.stderr.setEncoding('utf8');
      proc.stderr.on('data', (chunk) => {
        this.log += chunk;
        if (this.log.includes('listening on')) {
          clearTimeout(timer);
          resolve();
        }
      });
      proc.on('error', (e) => { clearTimeout(timer); reject(e); });
      proc.on('exit', (code, signal) => {
        clearTimeout(timer);
        // Said on the suite's error stream, so a service that ends mid-walk leaves its reason in the log.
        if (this.proc === proc && !this.stopping) process.stderr.write(`the service ended (${code ?? signal}): ${this.log.trim().split('\n').slice(-5).join(' | ')}\n`);
        reject(new Error(`the service ended at start (${code}): ${this.log.trim()}`));
      });
    });
  }

  async stop() {
    const proc = this.proc;
    if (!proc || proc.exitCode !== null || proc.signalCode !== null) return;
    const ended = new Promise((resolve) => proc.once('exit', resolve));
    this.stopping = true;
    process.kill(proc.pid, 'SIGTERM');
    const late = setTimeout(() => { try { process.kill(proc.pid, 'SIGKILL'); } catch { /* gone */ } }, 10000);
    await ended;
    clearTimeout(late);
  }

  async remove() {
    await this.stop();
    if (this.data) await fs.rm(this.data, { recursive: true, force: true });
    if (this.data) await fs.rm(`${this.data}.key`, { force: true });
  }

  /** A bearer token for a development user, as an app would get one. */
  async token(as = 'dev') {
    const res = await fetch(`${this.origin}/api/auth/app`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ as, device: 'End-to-end check' }),
    });
    const body = await res.json();
    if (!res.ok) throw new Error(`dev sign-in as ${as}: ${res.status} ${body.error}`);
    return body.token;
  }

  /** A JSON call with a bearer token; answers { status, body }. */
  async call(token, method, url, body) {
    const res = await fetch(this.origin + url, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'Content-Type': 'application/json' }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let parsed = text;
    try { parsed = JSON.parse(text); } catch { /* a file, not JSON */ }
    return { status: res.status, body: parsed, headers: res.headers };
  }

  /**
   * The routes among `routes` ("GET /path", budget paths after /api/b/{id}) that the service
   * does not offer yet: it answers those with 404 "There's nothing at this address."
   */
  async missing(token, budgetId, routes) {
    const gone = [];
    for (const route of routes) {
      const [method, url] = route.split(' ');
      const full = url.startsWith('/api/') ? url : `/api/b/${budgetId}${url}`;
      const { status, body } = await this.call(token, method, full, method === 'GET' ? undefined : {});
      if (status === 404 && body?.error === "There's nothing at this address.") gone.push(route);
    }
    return gone;
  }

  /** Runs SQL on the service's own database (write-ahead log: safe beside the running service). */
  async sql(statement) {
    const proc = spawn('sqlite3', ['-bail', path.join(this.data, 'budget.sqlite'), statement], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    proc.stdout.on('data', (c) => { out += c; });
    proc.stderr.on('data', (c) => { err += c; });
    const code = await new Promise((resolve) => proc.on('exit', resolve));
    if (code !== 0) throw new Error(`sqlite3: ${err.trim()}`);
    return out.trim();
  }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));


/** Runs steps in order; prints one PASS or FAIL line each, with its time. */
export class Steps {
  constructor(suite) {
    this.suite = suite;
    this.failed = 0;
  }

  async run(name, fn) {
    const started = Date.now();
    const secs = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
    console.log(`-- ${this.suite}: ${name}`);
    try {
      await fn();
      console.log(`PASS ${this.suite}: ${name} (${secs()})`);
      return true;
    } catch (e) {
      this.failed++;
      console.log(`FAIL ${this.suite}: ${name} (${secs()}): ${e?.stack || e}`);
      return false;
    }
  }
}

/** Fails with `what` unless `ok`. */
export function expect(ok, what) {
  if (!ok) throw new Error(what);
}
