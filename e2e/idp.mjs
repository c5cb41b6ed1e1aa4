// The outside provider the sign-in suites sign in against: the npm package oidc-provider (a
// certified OpenID provider) with one public test client that must use PKCE, and accounts that
// sign in with any login on its own development pages (the login names the subject).
//
// Imported by outside.mjs; run on its own by desktop_outside.py, over TLS:
//   node idp.mjs --issuer https://id.ostrel.example --address 127.0.0.2 --port 443 \
//     --cert C --key K --redirect URI…
// It prints "listening" when it answers, then the method and path of every request it gets.
import fs from 'node:fs';
import https from 'node:https';
import { parseArgs } from 'node:util';
import { pathToFileURL } from 'node:url';
import Provider from 'oidc-provider';

export const clientId = 'ostrel-budget-e2e';

/** The provider at `issuer`, its one client sent back only to `redirectUris`. */
export function outsideProvider(issuer, redirectUris) {
  return new Provider(issuer, {
    clients: [{
      client_id: clientId,
      token_endpoint_auth_method: 'none',
      redirect_uris: redirectUris,
      grant_types: ['authorization_code'],
      response_types: ['code'],
    }],
    pkce: { required: () => true },
    claims: { openid: ['sub'], email: ['email'], profile: ['name'] },
    async findAccount(_ctx, sub) {
      return { accountId: sub, claims: async () => ({ sub, email: `${sub}@example.com`, name: 'Robin Outside' }) };
    },
    // The product is the provider's own first-party client: signing in is all a person does,
    // with no page asking them to consent to it.
    async loadExistingGrant(ctx) {
      const { Grant } = ctx.oidc.provider;
      const known = ctx.oidc.result?.consent?.grantId || ctx.oidc.session.grantIdFor(ctx.oidc.client.clientId);
      if (known) return Grant.find(known);
      const grant = new Grant({ clientId: ctx.oidc.client.clientId, accountId: ctx.oidc.session.accountId });
      grant.addOIDCScope('openid email profile');
      await grant.save();
      return grant;
    },
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { values } = parseArgs({
    options: {
      issuer: { type: 'string' }, address: { type: 'string', default: '127.0.0.1' }, port: { type: 'string' }, cert: { type: 'string' }, key: { type: 'string' },
      redirect: { type: 'string', multiple: true },
    },
  });
  const provider = outsideProvider(values.issuer, values.redirect);
  provider.use(async (ctx, next) => {
    console.log(`${ctx.method} ${ctx.path}`);
    await next();
  });
  provider.on('server_error', (_ctx, e) => console.error(`server error: ${e.stack}`));
  const server = https.createServer({ cert: fs.readFileSync(values.cert), key: fs.readFileSync(values.key) },
    provider.callback());
  server.listen(Number(values.port), values.address, () => console.log('listening'));
  process.once('SIGTERM', () => server.close(() => process.exit(0)));
}
