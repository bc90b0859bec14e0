// Sign-in end to end: a real OAuth authorization server (oidc-provider,
// with PKCE, resource indicators and JWT access tokens for korvel-mcp's
// resource) and the official MCP TypeScript SDK client's OAuth support drive
// `korvel-mcp --http` with KORVEL_HTTP_ISSUER set. The client meets the 401,
// reads the protected resource metadata, signs in as "ann" with the
// authorization code flow (a headless user agent stands in for the browser
// and the login and consent pages), and calls tools; a service signs in with
// client credentials; another subject's token with ann's session id gets
// 404; no token reaches korvel-mcp's log.
// Usage:
//   node sdk_signin.mjs <path of korvel-mcp>
import assert from "node:assert/strict";
import { generateKeyPairSync } from "node:crypto";
import http from "node:http";
import net from "node:net";
import Provider from "oidc-provider";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { UnauthorizedError } from "@modelcontextprotocol/sdk/client/auth.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { startHttpServer } from "../serve_http.mjs";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node sdk_signin.mjs <path of korvel-mcp>");
  process.exit(2);
}
const TIME_LIMIT_MS = 90_000;
setTimeout(() => {
  console.error("sdk_signin: time limit reached");
  process.exit(1);
}, TIME_LIMIT_MS).unref();

async function freePort() {
  const server = net.createServer().listen(0, "127.0.0.1");
  await new Promise((r) => server.once("listening", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

function listen(server) {
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve(server.address().port)),
  );
}

// The API korvel-mcp serves: one read and one write operation.
const DOCUMENT = JSON.stringify({
  openapi: "3.0.3",
  info: { title: "Pets", version: "1" },
  paths: {
    "/pets": {
      get: { operationId: "listPets", tags: ["pets"], summary: "List pets." },
      post: { operationId: "createPet", tags: ["pets"], summary: "Add a pet." },
    },
  },
});
const apiRequests = [];
const api = http.createServer((req, res) => {
  res.setHeader("Content-Type", "application/json");
  if (req.url === "/openapi.json") return res.end(DOCUMENT);
  apiRequests.push({ line: `${req.method} ${req.url}`, authorization: req.headers.authorization });
  res.end('[{"name":"Tom"}]');
});
const apiUrl = `http://127.0.0.1:${await listen(api)}`;

// The authorization server.
const mcpPort = await freePort();
const RESOURCE = `http://127.0.0.1:${mcpPort}/mcp`;
const REDIRECT = "http://127.0.0.1:1/callback"; // never reached: the user agent stops there
const asPort = await freePort();
const ISSUER = `http://127.0.0.1:${asPort}`;
const signingKeys = [
  { ...generateKeyPairSync("rsa", { modulusLength: 2048 }).privateKey.export({ format: "jwk" }), kid: "rsa-1", alg: "RS256", use: "sig" },
  { ...generateKeyPairSync("ec", { namedCurve: "P-256" }).privateKey.export({ format: "jwk" }), kid: "ec-1", alg: "ES256", use: "sig" },
];
const provider = new Provider(ISSUER, {
  clients: [
    {
      client_id: "sdk-client",
      token_endpoint_auth_method: "none",
      redirect_uris: [REDIRECT],
      grant_types: ["authorization_code"],
      response_types: ["code"],
    },
    {
      client_id: "nightly-job",
      client_secret: "job-secret-0123456789",
      grant_types: ["client_credentials"],
      redirect_uris: [],
      response_types: [],
    },
  ],
  jwks: { keys: signingKeys },
  scopes: ["openid", "mcp", "mcp:write"],
  pkce: { required: () => true },
  features: {
    devInteractions: { enabled: false },
    clientCredentials: { enabled: true },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => RESOURCE,
      useGrantedResource: () => true,
      getResourceServerInfo: (ctx, indicator) => {
        assert.equal(indicator, RESOURCE, "a token is asked for korvel-mcp's resource");
        return {
          scope: "mcp mcp:write",
          audience: RESOURCE,
          accessTokenFormat: "jwt",
          accessTokenTTL: 300,
          jwt: { sign: { alg: "ES256" } },
        };
      },
    },
  },
  interactions: { url: (ctx, interaction) => `/interaction/${interaction.uid}` },
  findAccount: (ctx, id) => ({ accountId: id, claims: () => ({ sub: id }) }),
});
provider.proxy = false;
// Who the next sign-in is: the login page of a real server asks the person.
let signingIn = "ann";
const callback = provider.callback();
const as = http.createServer(async (req, res) => {
  if (!req.url.startsWith("/interaction/")) return callback(req, res);
  try {
    const details = await provider.interactionDetails(req, res);
    let result;
    if (details.prompt.name === "login") {
      result = { login: { accountId: signingIn } };
    } else {
      const grant = new provider.Grant({ accountId: details.session.accountId, clientId: details.params.client_id });
      // The person consents to what the request asks for.
      const { missingOIDCScope = [], missingResourceScopes = {} } = details.prompt.details;
      if (missingOIDCScope.length) grant.addOIDCScope(missingOIDCScope.join(" "));
      for (const [resource, scopes] of Object.entries(missingResourceScopes)) {
        grant.addResourceScope(resource, scopes.join(" "));
      }
      result = { consent: { grantId: await grant.save() } };
    }
    await provider.interactionFinished(req, res, result, { mergeWithLastSubmission: true });
  } catch (e) {
    res.statusCode = 500;
    res.end(String(e));
  }
});
await new Promise((r) => as.listen(asPort, "127.0.0.1", r));

// A user agent without a screen: follows the redirects of the
// authorization request through login and consent, keeping cookies, to
// the redirect URI; returns the code it carries.
async function userAgent(authorizationUrl) {
  const cookies = new Map();
  let url = new URL(authorizationUrl);
  for (let hops = 0; hops < 20; ++hops) {
    if (url.href.startsWith(REDIRECT)) {
      const code = url.searchParams.get("code");
      assert.ok(code, `the redirect carries a code: ${url.href}`);
      return code;
    }
    const res = await fetch(url, {
      redirect: "manual",
      headers: { cookie: [...cookies].map(([k, v]) => `${k}=${v}`).join("; ") },
    });
    for (const c of res.headers.getSetCookie()) {
      const [pair] = c.split(";");
      const eq = pair.indexOf("=");
      cookies.set(pair.slice(0, eq), pair.slice(eq + 1));
    }
    const location = res.headers.get("location");
    assert.ok(location, `${url.href} redirects (got ${res.status}: ${await res.text()})`);
    url = new URL(location, url);
  }
  throw new Error("too many redirects");
}

class HeadlessProvider {
  constructor() {
    this.saved = undefined;
    this.verifier = undefined;
    this.code = undefined;
  }
  get redirectUrl() { return REDIRECT; }
  get clientMetadata() {
    return { client_name: "sdk-client", redirect_uris: [REDIRECT], grant_types: ["authorization_code"], response_types: ["code"], token_endpoint_auth_method: "none" };
  }
  clientInformation() { return { client_id: "sdk-client" }; }
  tokens() { return this.saved; }
  saveTokens(tokens) { this.saved = tokens; }
  async redirectToAuthorization(authorizationUrl) {
    assert.equal(authorizationUrl.searchParams.get("resource"), RESOURCE, "the resource is indicated");
    assert.equal(authorizationUrl.searchParams.get("code_challenge_method"), "S256");
    this.code = await userAgent(authorizationUrl);
  }
  saveCodeVerifier(v) { this.verifier = v; }
  codeVerifier() { return this.verifier; }
}

// Signs in as subject through the SDK: the first connect meets the 401 and
// sends the user agent to sign in; the second one, with the code
// exchanged, is served.
async function signIn(subject, mcpUrl) {
  signingIn = subject;
  const auth = new HeadlessProvider();
  const first = new StreamableHTTPClientTransport(new URL(mcpUrl), { authProvider: auth });
  await assert.rejects(new Client({ name: "e2e", version: "1" }).connect(first), UnauthorizedError);
  assert.ok(auth.code, "the SDK sent the user agent to sign in");
  await first.finishAuth(auth.code);
  const transport = new StreamableHTTPClientTransport(new URL(mcpUrl), { authProvider: auth });
  const client = new Client({ name: "e2e", version: "1" });
  await client.connect(transport);
  return { client, transport, token: auth.saved.access_token };
}

const stderr = [];
const { child, url } = await startHttpServer(binary, {
  ...process.env,
  KORVEL_API_URL: apiUrl,
  KORVEL_HTTP_ISSUER: ISSUER,
  KORVEL_HTTP_RESOURCE: RESOURCE,
  KORVEL_HTTP_SCOPES: "mcp",
  KORVEL_HTTP_WRITE_SCOPE: "mcp:write",
  KORVEL_CALL_LOG: "calls",
}, `127.0.0.1:${mcpPort}`);
child.stderr.on("data", (chunk) => stderr.push(chunk));
assert.equal(url, RESOURCE);

try {
  // What a client finds before it has a token.
  const bare = await fetch(url, { method: "POST", headers: { "content-type": "application/json", accept: "application/json, text/event-stream" }, body: "{}" });
  assert.equal(bare.status, 401);
  assert.equal(bare.headers.get("www-authenticate"), `Bearer resource_metadata="http://127.0.0.1:${mcpPort}/.well-known/oauth-protected-resource/mcp", scope="mcp"`);
  const metadata = await (await fetch(`http://127.0.0.1:${mcpPort}/.well-known/oauth-protected-resource/mcp`)).json();
  assert.deepEqual(metadata, { resource: RESOURCE, authorization_servers: [ISSUER], scopes_supported: ["mcp", "mcp:write"], bearer_methods_supported: ["header"] });

  // Ann signs in with the authorization code flow and works.
  const ann = await signIn("ann", url);
  const { tools } = await ann.client.listTools();
  assert.ok(tools.some((t) => t.name === "callOperation"), "the tools are listed");
  const listed = await ann.client.callTool({ name: "callOperation", arguments: { name: "listPets" } });
  assert.ok(!listed.isError, JSON.stringify(listed));
  // Her client asked for the scopes of the 401's challenge alone: she may
  // read, and a call that changes things is refused with nothing sent.
  const refused = await ann.client.callTool({ name: "callOperation", arguments: { name: "createPet" } });
  assert.ok(refused.isError && /needs the scope mcp:write/.test(refused.content[0].text), JSON.stringify(refused));
  assert.deepEqual(apiRequests.map((r) => r.line), ["GET /pets"]);

  // A nightly job signs in with client credentials, allowed to write.
  const tokenRes = await fetch(`${ISSUER}/token`, {
    method: "POST",
    headers: { "content-type": "application/x-www-form-urlencoded", authorization: `Basic ${Buffer.from("nightly-job:job-secret-0123456789").toString("base64")}` },
    body: new URLSearchParams({ grant_type: "client_credentials", resource: RESOURCE, scope: "mcp mcp:write" }),
  });
  assert.equal(tokenRes.status, 200, await tokenRes.clone().text());
  const job = (await tokenRes.json()).access_token;
  const jobClient = new Client({ name: "job", version: "1" });
  await jobClient.connect(new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers: { authorization: `Bearer ${job}` } } }));
  const created = await jobClient.callTool({ name: "callOperation", arguments: { name: "createPet" } });
  assert.ok(!created.isError, JSON.stringify(created));
  assert.deepEqual(apiRequests.map((r) => r.line), ["GET /pets", "POST /pets"]);
  // The MCP token never goes upstream.
  assert.ok(apiRequests.every((r) => r.authorization === undefined));

  // The job's token with Ann's session id: no such session for it.
  const stolen = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json", accept: "application/json, text/event-stream", authorization: `Bearer ${job}`, "mcp-session-id": ann.transport.sessionId, "mcp-protocol-version": "2025-06-18" },
    body: JSON.stringify({ jsonrpc: "2.0", id: 9, method: "tools/list" }),
  });
  assert.equal(stolen.status, 404);

  await ann.client.close();
  await jobClient.close();
  child.kill("SIGTERM");
  await new Promise((r) => child.once("exit", r));
  const log = Buffer.concat(stderr).toString();
  assert.match(log, /sign-in: read 2 signing keys of /);
  assert.match(log, /call listPets GET \/pets: 200 OK in \d+ ms, for session [0-9a-f]{8}, subject "ann"/);
  for (const token of [ann.token, job]) assert.ok(!log.includes(token), "no token in the log");
  console.log("sdk_signin: ok");
} finally {
  child.kill("SIGKILL");
  api.close();
  as.close();
}
process.exit(0);
