// Interoperability check of KORVEL_CONFIRM=destructive with the official
// MCP TypeScript SDK clients as the person's side: the v1 client over stdio
// and over HTTP (asked with elicitation/create, its answer a message of its
// own) and the v2 client in the 2026-07-28 revision over stdio and HTTP
// (asked in the call's answer, its handler's answer brought back by the
// retry). Each answers yes, no and dismiss in turn; a client without the
// elicitation capability is refused; the v1 client that never answers runs
// into the call timeout. The upstream counts what reaches it: a DELETE
// arrives only after a yes. Usage:
//   node sdk_confirm.mjs <path of korvel-mcp> <its version>
import assert from "node:assert/strict";
import http from "node:http";
import { startHttpServer } from "./serve_http.mjs";
import { Client as V1Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport as V1Stdio } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport as V1Http } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { ElicitRequestSchema } from "@modelcontextprotocol/sdk/types.js";
import { Client as V2Client, StreamableHTTPClientTransport as V2Http } from "@modelcontextprotocol/client";
import { StdioClientTransport as V2Stdio } from "@modelcontextprotocol/client/stdio";

const binary = process.argv[2];
const version = process.argv[3];
if (!binary || !version) {
  console.error("usage: node sdk_confirm.mjs <path of korvel-mcp> <its version>");
  process.exit(2);
}
const TIME_LIMIT_MS = 100_000;

const DOCUMENT = JSON.stringify({
  openapi: "3.0.3",
  info: { title: "Pets", version: "1" },
  paths: {
    "/pets/{id}": {
      parameters: [{ name: "id", in: "path", required: true, schema: { type: "integer" } }],
      get: { operationId: "getPet", summary: "Get one pet" },
      delete: { operationId: "deletePet", summary: "Delete a pet" },
    },
  },
});

// The upstream; `deleted` counts the DELETEs that reached it.
async function startUpstream() {
  const api = { deleted: 0 };
  api.server = http.createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.url === "/openapi.json") return res.end(DOCUMENT);
    if (req.method === "DELETE") ++api.deleted;
    res.end('{"ok":true}');
  });
  await new Promise((resolve) => api.server.listen(0, "127.0.0.1", resolve));
  api.url = `http://127.0.0.1:${api.server.address().port}`;
  return api;
}

function serverEnv(api, extra = {}) {
  return { ...process.env, KORVEL_API_URL: api.url, KORVEL_CONFIRM: "destructive", ...extra };
}

async function startHttp(env) {
  return startHttpServer(binary, env);
}

function resultText(result) {
  assert.equal(result.content.length, 1, "one content item");
  return result.content[0].text;
}

const CALL = "deletePet (DELETE /pets/7)";
const YES = { action: "accept", content: { confirm: true } };
// What the person answers, and what the call then answers: null for the
// upstream's own answer.
const ANSWERS = [
  ["yes", YES, null],
  ["no", { action: "decline" }, `The person declined ${CALL}; nothing was sent to the API.`],
  [
    "dismissed",
    { action: "cancel" },
    `The person dismissed the confirmation of ${CALL}; nothing was sent to the API.`,
  ],
];
const UNAVAILABLE =
  `${CALL} needs the person's confirmation (KORVEL_CONFIRM), which this client cannot ask ` +
  "for (it offers no elicitation); nothing was sent to the API.";

// A client of either SDK that answers confirmations as `person.answer`
// says, and records the messages it was asked.
function newClient(Client, elicits, person, register) {
  const client = new Client(
    { name: "korvel-confirm-interop", version: "1.0.0" },
    elicits ? { capabilities: { elicitation: {} } } : {},
  );
  if (elicits) {
    register(client, async (request) => {
      person.asked.push(request.params.message);
      return person.answer();
    });
  }
  return client;
}

const V1 = {
  Client: V1Client,
  register: (client, handler) => client.setRequestHandler(ElicitRequestSchema, handler),
};
const V2 = {
  Client: V2Client,
  register: (client, handler) => client.setRequestHandler("elicitation/create", handler),
};

// Yes, no and dismissed in turn, then a read that needs no confirmation.
async function answersDecide(sdk, connect, api, label) {
  const person = { asked: [], answer: null };
  const client = newClient(sdk.Client, true, person, sdk.register);
  const close = await connect(client);
  try {
    for (const [name, answer, text] of ANSWERS) {
      const before = api.deleted;
      person.answer = () => answer;
      const result = await client.callTool({
        name: "callOperation",
        arguments: { name: "deletePet", arguments: { id: 7 } },
      });
      assert.equal(person.asked.at(-1), `Send ${CALL} to the API?`, `${label} ${name}: asked`);
      if (text === null) {
        assert.notEqual(result.isError, true, `${label} ${name}: ${resultText(result)}`);
        assert.equal(api.deleted, before + 1, `${label} ${name}: sent once`);
      } else {
        assert.equal(result.isError, true, `${label} ${name}`);
        assert.equal(resultText(result), text, `${label} ${name}`);
        assert.equal(api.deleted, before, `${label} ${name}: nothing sent`);
      }
    }
    const asked = person.asked.length;
    const read = await client.callTool({
      name: "callOperation",
      arguments: { name: "getPet", arguments: { id: 7 } },
    });
    assert.notEqual(read.isError, true, `${label} read: ${resultText(read)}`);
    assert.equal(person.asked.length, asked, `${label}: a read is not confirmed`);
  } finally {
    await close();
  }
}

// A client without the capability is refused, and nothing is sent.
async function cannotAsk(sdk, connect, api, label) {
  const client = newClient(sdk.Client, false, null, sdk.register);
  const close = await connect(client);
  try {
    const before = api.deleted;
    const result = await client.callTool({
      name: "callOperation",
      arguments: { name: "deletePet", arguments: { id: 7 } },
    });
    assert.equal(result.isError, true, label);
    assert.equal(resultText(result), UNAVAILABLE, label);
    assert.equal(api.deleted, before, `${label}: nothing sent`);
  } finally {
    await close();
  }
}

// The person never answers: the call's timeout ends the wait.
async function timesOut(sdk, connect, api, label) {
  const person = { asked: [], answer: () => new Promise(() => {}) };
  const client = newClient(sdk.Client, true, person, sdk.register);
  const close = await connect(client);
  try {
    const result = await client.callTool({
      name: "callOperation",
      arguments: { name: "deletePet", arguments: { id: 7 } },
    });
    assert.equal(
      resultText(result),
      "call timed out after 1 s (KORVEL_CALL_TIMEOUT) while it waited for the person to " +
        "confirm it; it was never sent to the API.",
      label,
    );
    assert.equal(api.deleted, 0, `${label}: nothing sent`);
  } finally {
    await close();
  }
}

function overStdio(Transport, env) {
  return async (client) => {
    await client.connect(new Transport({ command: binary, env, stderr: "ignore" }));
    return () => client.close();
  };
}

function overHttp(Transport, url) {
  return async (client) => {
    await client.connect(new Transport(new URL(url)));
    return () => client.close();
  };
}

async function main() {
  const timer = setTimeout(() => {
    console.error(`FAIL: no end within ${TIME_LIMIT_MS} ms`);
    process.exit(1);
  }, TIME_LIMIT_MS);
  const api = await startUpstream();
  const slow = await startUpstream();
  const httpServer = await startHttp(serverEnv(api));
  const slowServer = await startHttp(serverEnv(slow, { KORVEL_CALL_TIMEOUT: "1" }));
  const runs = [];
  for (const [name, sdk, stdio, Http] of [
    ["v1", V1, V1Stdio, V1Http],
    ["v2", V2, V2Stdio, V2Http],
  ]) {
    const connections = [
      ["stdio", overStdio(stdio, serverEnv(api))],
      ["http", overHttp(Http, httpServer.url)],
    ];
    for (const [over, connect] of connections) {
      const label = `${name} ${over}`;
      runs.push([`${label}: answers decide`, () => answersDecide(sdk, connect, api, label)]);
      runs.push([`${label}: cannot ask`, () => cannotAsk(sdk, connect, api, label)]);
    }
  }
  // In the 2026-07-28 revision the client holds the question, so only a
  // handshake client's wait can run out on the server.
  runs.push([
    "v1 stdio: times out",
    () => timesOut(V1, overStdio(V1Stdio, serverEnv(slow, { KORVEL_CALL_TIMEOUT: "1" })), slow,
      "v1 stdio"),
  ]);
  runs.push([
    "v1 http: times out",
    () => timesOut(V1, overHttp(V1Http, slowServer.url), slow, "v1 http"),
  ]);
  let failed = 0;
  for (const [name, run] of runs) {
    try {
      await run();
      console.log(`ok   ${name}`);
    } catch (e) {
      ++failed;
      console.log(`FAIL ${name}: ${e.stack ?? e}`);
    }
  }
  clearTimeout(timer);
  httpServer.child.kill("SIGTERM");
  slowServer.child.kill("SIGTERM");
  api.server.close();
  slow.server.close();
  process.exit(failed ? 1 : 0);
}

main();
