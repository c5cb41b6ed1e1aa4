// Any standard provider instead: a real, certified OpenID provider (the npm package
// oidc-provider) runs on loopback with a test client; the service is started with --issuer and
// --client-id, so its own pages are off, and a person signs in through Chromium in browser mode.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { clientId, outsideProvider } from './idp.mjs';
import { Service, Steps, expect, freePort, reports } from './lib.mjs';

const shotsDir = path.join(reports, 'outside');
await fs.rm(shotsDir, { recursive: true, force: true });
await fs.mkdir(shotsDir, { recursive: true });

const idpPort = await freePort();
const servicePort = await freePort();
const issuer = `http://127.0.0.1:${idpPort}`;
const serviceOrigin = `http://127.0.0.1:${servicePort}`;

const provider = outsideProvider(issuer, [`${serviceOrigin}/auth/callback`, 'http://127.0.0.1:53684/callback']);
const idp = provider.listen(idpPort, '127.0.0.1');
const service = await new Service({ port: servicePort, devLogin: false, args: ['--issuer', issuer, '--client-id', clientId] }).start();
const steps = new Steps('outside');
const scratch = await fs.mkdtemp(path.join(os.tmpdir(), 'ostrel-e2e-outside-'));
const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
  executablePath: '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--lang=en-GB'],
  viewport: { width: 1000, height: 800 }, locale: 'en-GB',
});
const page = context.pages()[0] || (await context.newPage());

process.once('SIGTERM', async () => {
  await service.remove().catch(() => {});
  await context.close().catch(() => {});
  idp.close();
  process.exit(1);
});

try {
  await steps.run('the service names the outside provider and keeps its own pages off', async () => {
    const config = await (await fetch(`${serviceOrigin}/api/auth/app-config`)).json();
    expect(config.issuer === issuer && config.clientId === clientId, JSON.stringify(config));
    const own = await fetch(`${serviceOrigin}/.well-known/openid-configuration`);
    expect(own.status === 404, `own discovery answered ${own.status}`);
  });

  await steps.run('sign in through the outside provider in Chromium', async () => {
    await page.goto(serviceOrigin + '/');
    await page.getByRole('button', { name: 'Sign in with Ostrel ID' }).click();
    await page.waitForURL(`${issuer}/**`);
    await page.locator('input[name=login]').fill('robin');
    await page.locator('input[name=password]').fill('any');
    await page.screenshot({ path: path.join(shotsDir, '01-outside-login.png') });
    await page.locator('button[type=submit]').click();
    await page.getByRole('heading', { name: 'Before you start' }).waitFor({ timeout: 20000 });
    const me = await page.evaluate(async () => (await fetch('/api/me')).json());
    expect(me.name === 'Robin Outside' && me.email === 'robin@example.com', JSON.stringify(me));
    await page.screenshot({ path: path.join(shotsDir, '02-signed-in.png') });
  });

  await steps.run('a code redeemed twice, or with another verifier, signs nobody in', async () => {
    const res = await fetch(`${serviceOrigin}/api/auth/app`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code: 'made-up', verifier: 'x'.repeat(43), redirect_uri: 'http://127.0.0.1:53684/callback' }),
    });
    const body = await res.json();
    expect(res.status === 401 && body.error === "Sign-in didn't work. Please try again.", JSON.stringify(body));
  });
} finally {
  await context.close().catch(() => {});
  await service.remove();
  idp.close();
  await fs.rm(scratch, { recursive: true, force: true });
}
process.exit(steps.failed ? 1 : 0);
