// Interoperability check of the 2026-07-28 protocol: the official v2 MCP
// TypeScript client, in its `auto` version negotiation, must end in that
// revision against korvel-mcp: over stdio with its stock transport (which
// probes a short-lived sibling process and then starts the session's process,
// which gets no initialize), over stdio with a transport that probes on the
// session's own process, and over HTTP (requests without a session). Each
// connection searches, describes and calls an operation of a small upstream
// this script serves, and calls the KORVEL_TOOLS tool directly. Then it opens
// a subscription with the client's listen() (the in-place connection lets the
// client open it at connect, from ClientOptions.listChanged), changes the
// summary of the KORVEL_TOOLS operation in its upstream, and must hear
// notifications/tools/list_changed when korvel-mcp reads the description
// again (every 10 s), see the new description in tools/list, and close the
// subscription. The three connections run at once, so the script waits about
// one reload period. Usage:
//   node sdk_v2_client.mjs <path of korvel-mcp> <its version>
import assert from "node:assert/strict";
import http from "node:http";
import { startHttpServer } from "./serve_http.mjs";
import { Client, StreamableHTTPClientTransport } from "@modelcontextprotocol/client";
import { StdioClientTransport } from "@modelcontextprotocol/client/stdio";

const binary = process.argv[2];
const version = process.argv[3];
if (!binary || !version) {
  console.error("usage: node sdk_v2_client.mjs <path of korvel-mcp> <its version>");
  process.exit(2);
}
const STATELESS_REVISION = "2026-07-28";
const TIME_LIMIT_MS = 60_000;

const LISTEN_META = "io.modelcontextprotocol/subscriptionId";
const FIRST_SUMMARY = "Get one pet";
const CHANGED_SUMMARY = "Fetch one pet by its id";
// korvel-mcp reads the description again every 10 s; a notice may take up to
// one period after the change, and this leaves room for a slow machine.
const NOTICE_WAIT_MS = 25_000;

// The description of an upstream with two operations: getPet reads,
// createPet writes. getPet's summary is what the test changes.
function description(summary) {
  return JSON.stringify({
    openapi: "3.0.3",
    info: { title: "Pets", version: "1" },
    paths: {
      "/pets/{id}": {
        get: {
          operationId: "getPet",
          summary,
          tags: ["pets"],
          parameters: [{ name: "id", in: "path", required: true, schema: { type: "integer" } }],
        },
      },
      "/pets": {
        post: {
          operationId: "createPet",
          summary: "Add a pet",
          tags: ["pets"],
          requestBody: {
            content: {
              "application/json": {
                schema: { type: "object", properties: { name: { type: "string" } } },
              },
            },
          },
        },
      },
    },
  });
}

// Each connection has an upstream of its own, so that one connection's change
// of the description reaches only its own korvel-mcp.
async function startUpstream() {
  const upstream = { summary: FIRST_SUMMARY };
  const server = http.createServer((req, res) => {
    const send = (status, body) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    };
    if (req.method === "GET" && req.url === "/openapi.json") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(description(upstream.summary));
    }
    const pet = req.url.match(/^\/pets\/(\d+)$/);
    if (req.method === "GET" && pet) return send(200, { id: Number(pet[1]), name: "Rex" });
    return send(404, { error: "not found" });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  upstream.server = server;
  upstream.url = `http://127.0.0.1:${server.address().port}`;
  return upstream;
}

// The one text item of a tool result.
function resultText(result) {
  assert.equal(result.content.length, 1, "one content item");
  return result.content[0].text;
}

// What every connection of the stateless revision must do.
async function exercise(client, label) {
  assert.equal(client.getProtocolEra(), "modern", `${label}: era`);
  assert.equal(client.getNegotiatedProtocolVersion(), STATELESS_REVISION, `${label}: version`);
  assert.equal(client.getServerVersion()?.name, "korvel-mcp", `${label}: server info`);

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  assert.deepEqual(
    names,
    ["callOperation", "describeOperation", "getPet", "searchOperations"],
    `${label}: no loadToolset/unloadToolset, the KORVEL_TOOLS tool listed`,
  );
  for (const tool of tools) assert.ok(tool.title, `${label}: ${tool.name} has a title`);
  assert.equal(tools.find((t) => t.name === "getPet").annotations.readOnlyHint, true);

  const found = await client.callTool({ name: "searchOperations", arguments: { query: "pet" } });
  assert.match(resultText(found), /getPet/, `${label}: search`);
  const described = await client.callTool({
    name: "describeOperation",
    arguments: { name: "createPet" },
  });
  assert.match(resultText(described), /createPet {2}\(POST \/pets\)/, `${label}: describe`);
  const called = await client.callTool({
    name: "callOperation",
    arguments: { name: "getPet", arguments: { id: "7" } },
  });
  assert.notEqual(called.isError, true, `${label}: ${resultText(called)}`);
  assert.deepEqual(JSON.parse(resultText(called)), { id: 7, name: "Rex" });
  const direct = await client.callTool({ name: "getPet", arguments: { id: 8 } });
  assert.deepEqual(JSON.parse(resultText(direct)), { id: 8, name: "Rex" }, `${label}: native`);
}

// Changes getPet's summary in the connection's upstream and waits for the
// notice the next reading of the description brings (for at most
// NOTICE_WAIT_MS), on the subscription the client opened at connect
// (ClientOptions.listChanged) or else on one opened here with listen(). The
// tool list must then show the new description, and the subscription must
// close.
async function hearToolListChange(client, upstream, label) {
  const notices = [];
  let heard;
  const notice = new Promise((resolve) => (heard = resolve));
  const hear = (n) => {
    notices.push(n);
    heard();
  };
  const opened = client.autoOpenedSubscription;
  if (opened) client.onToolsChanged = hear;
  else client.setNotificationHandler("notifications/tools/list_changed", hear);
  const getPet = async () => (await client.listTools()).tools.find((t) => t.name === "getPet");
  assert.match((await getPet()).description, new RegExp(FIRST_SUMMARY), `${label}: before`);

  const subscription = opened ?? (await client.listen({ toolsListChanged: true }));
  assert.deepEqual(subscription.honoredFilter, { toolsListChanged: true }, `${label}: honoured`);
  upstream.summary = CHANGED_SUMMARY;
  const changed = Date.now();
  let timer;
  const late = new Promise((_, reject) => {
    const missing = `${label}: no tools/list_changed ${NOTICE_WAIT_MS} ms after the change`;
    timer = setTimeout(() => reject(new Error(missing)), NOTICE_WAIT_MS);
  });
  await Promise.race([notice, late]).finally(() => clearTimeout(timer));
  console.log(`     ${label}: notice ${Date.now() - changed} ms after the change`);
  if (opened) {
    // The client read the list again itself and hands over what it got.
    const [{ error, tools }] = notices;
    assert.ifError(error);
    const changedTool = tools.find((t) => t.name === "getPet");
    assert.match(changedTool.description, new RegExp(CHANGED_SUMMARY), `${label}: refreshed`);
  } else {
    assert.match(notices[0].params?._meta?.[LISTEN_META] ?? "", /^listen:/, `${label}: _meta`);
  }
  // The notice evicts the client's cached tools/list, so this asks again.
  assert.match((await getPet()).description, new RegExp(CHANGED_SUMMARY), `${label}: after`);

  await subscription.close();
  assert.equal(notices.length, 1, `${label}: one notice for one change`);
  // The connection stays usable once the subscription is gone.
  const direct = await client.callTool({ name: "getPet", arguments: { id: 9 } });
  assert.deepEqual(JSON.parse(resultText(direct)), { id: 9, name: "Rex" }, `${label}: after close`);
}

// A client that records every error it reports (a message it refused, for
// one), so that a connection fails on any. With listChanged, it opens a
// subscription to tool-list changes at connect, when server/discover says the
// list can change, and reads the list again on each notice.
function newClient({ listChanged = false } = {}) {
  const options = { versionNegotiation: { mode: "auto" } };
  if (listChanged) {
    const onChanged = (error, tools) => client.onToolsChanged?.({ error, tools });
    options.listChanged = { tools: { debounceMs: 0, onChanged } };
  }
  const client = new Client({ name: "korvel-v2-interop", version: "1.0.0" }, options);
  client.errors = [];
  client.onerror = (e) => client.errors.push(e);
  return client;
}

function assertNoClientErrors(client, label) {
  assert.deepEqual(client.errors.map(String), [], `${label}: errors the client reported`);
}

// A stdio transport the client does not know as its own: it probes on the
// session's process itself.
class InPlaceStdioTransport extends StdioClientTransport {}

// korvel-mcp answers at once and reads the description meanwhile: the
// client initializes once the description is in, so that the KORVEL_TOOLS
// tool is listed from the start and no notice of its arrival is taken for
// the change's. The transport's class stays the client's to judge.
function initializeOnceLoaded(transport) {
  const start = transport.start.bind(transport);
  transport.start = async () => {
    await start();
    await new Promise((resolve, reject) => {
      let log = "";
      transport.stderr.on("data", (chunk) => {
        log += chunk;
        if (log.includes("; loaded ")) resolve();
      });
      transport.stderr.on("end", () => reject(new Error(`korvel-mcp ended: ${log}`)));
    });
  };
  return transport;
}

async function overStdio(Transport, label, clientOptions) {
  const upstream = await startUpstream();
  const client = newClient(clientOptions);
  const transport = initializeOnceLoaded(
    new Transport({
      command: binary,
      env: { ...process.env, KORVEL_API_URL: upstream.url, KORVEL_TOOLS: "getPet" },
      stderr: "pipe",
    }),
  );
  await client.connect(transport);
  try {
    await exercise(client, label);
    if (clientOptions?.listChanged) assert.ok(client.autoOpenedSubscription, `${label}: opened`);
    await hearToolListChange(client, upstream, label);
    assertNoClientErrors(client, label);
  } finally {
    await client.close();
    upstream.server.close();
  }
}

function startHttp(upstream) {
  return startHttpServer(binary, {
    ...process.env,
    KORVEL_API_URL: upstream.url,
    KORVEL_TOOLS: "getPet",
  });
}

async function overHttp() {
  const upstream = await startUpstream();
  const { child, url } = await startHttp(upstream);
  const seen = [];
  const client = newClient();
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    fetch: async (input, init) => {
      const response = await fetch(input, init);
      seen.push({ headers: new Headers(init?.headers), body: init?.body, response });
      return response;
    },
  });
  try {
    await client.connect(transport);
    await exercise(client, "http");
    await hearToolListChange(client, upstream, "http");
    assertNoClientErrors(client, "http");
    for (const { headers } of seen) {
      assert.equal(headers.get("mcp-session-id"), null, "no request carries a session");
    }
    const revision = ({ headers }) => headers.get("mcp-protocol-version") === STATELESS_REVISION;
    assert.ok(seen.some(revision));
    assert.ok(seen.some(({ headers }) => headers.get("mcp-method") === "tools/call"));
    const listen = seen.find(({ headers }) => headers.get("mcp-method") === "subscriptions/listen");
    assert.match(listen.response.headers.get("content-type"), /^text\/event-stream/);
    // close() cancels with a notification of its own, which must be accepted.
    const cancel = seen.find(({ body }) => /"notifications\/cancelled"/.test(body));
    assert.equal(cancel?.response.status, 202, "the cancelling notification is accepted");
  } finally {
    await client.close();
    child.kill("SIGTERM");
    upstream.server.close();
  }
}

async function main() {
  const timer = setTimeout(() => {
    console.error(`FAIL: no end within ${TIME_LIMIT_MS} ms`);
    process.exit(1);
  }, TIME_LIMIT_MS);
  const started = Date.now();
  const runs = [
    ["stdio, stock transport", () => overStdio(StdioClientTransport, "stdio")],
    // This client opens its subscription itself, from ClientOptions.listChanged.
    [
      "stdio, probing in place",
      () => overStdio(InPlaceStdioTransport, "in place", { listChanged: true }),
    ],
    ["http, without a session", () => overHttp()],
  ];
  // At once, so that the waits for the next reading of the description overlap.
  const outcomes = await Promise.allSettled(runs.map(([, run]) => run()));
  let failed = 0;
  outcomes.forEach(({ status, reason }, i) => {
    if (status === "fulfilled") return console.log(`ok   ${runs[i][0]}`);
    ++failed;
    console.log(`FAIL ${runs[i][0]}: ${reason?.stack ?? reason}`);
  });
  console.log(`all connections in ${Date.now() - started} ms`);
  clearTimeout(timer);
  process.exit(failed ? 1 : 0);
}

main();
