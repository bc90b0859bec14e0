// Interoperability check of the 2026-07-28 protocol: the official v2 MCP
// TypeScript client, in its `auto` version negotiation, must end in that
// revision against korvel-mcp: over stdio with its stock transport (which
// probes a short-lived sibling process and then starts the session's process,
// which gets no initialize), over stdio with a transport that probes on the
// session's own process, and over HTTP (requests without a session). Each
// connection searches, describes and calls an operation of a small upstream
// this script serves, and calls the KORVEL_TOOLS tool directly. Usage:
//   node sdk_v2_client.mjs <path of korvel-mcp> <its version>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import http from "node:http";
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

// An upstream with two operations: getPet reads, createPet writes.
const DOCUMENT = JSON.stringify({
  openapi: "3.0.3",
  info: { title: "Pets", version: "1" },
  paths: {
    "/pets/{id}": {
      get: {
        operationId: "getPet",
        summary: "Get one pet",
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

async function startUpstream() {
  const server = http.createServer((req, res) => {
    const send = (status, body) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(JSON.stringify(body));
    };
    if (req.method === "GET" && req.url === "/openapi.json") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(DOCUMENT);
    }
    const pet = req.url.match(/^\/pets\/(\d+)$/);
    if (req.method === "GET" && pet) return send(200, { id: Number(pet[1]), name: "Rex" });
    return send(404, { error: "not found" });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}` };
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

function newClient() {
  return new Client(
    { name: "korvel-v2-interop", version: "1.0.0" },
    { versionNegotiation: { mode: "auto" } },
  );
}

// A stdio transport the client does not know as its own: it probes on the
// session's process itself.
class InPlaceStdioTransport extends StdioClientTransport {}

async function overStdio(upstream, Transport, label) {
  const client = newClient();
  const transport = new Transport({
    command: binary,
    env: { ...process.env, KORVEL_API_URL: upstream.url, KORVEL_TOOLS: "getPet" },
    stderr: "ignore",
  });
  await client.connect(transport);
  try {
    await exercise(client, label);
  } finally {
    await client.close();
  }
}

async function startHttpServer(upstream) {
  const child = spawn(binary, ["--http", "127.0.0.1:0"], {
    env: { ...process.env, KORVEL_API_URL: upstream.url, KORVEL_TOOLS: "getPet" },
    stdio: ["ignore", "ignore", "pipe"],
  });
  // The port is in the log line that says where it serves.
  const url = await new Promise((resolve, reject) => {
    let log = "";
    child.stderr.on("data", (chunk) => {
      log += chunk;
      const m = log.match(/serving MCP over HTTP at (http:\/\/\S+\/mcp)/);
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`korvel-mcp --http exited (${code}): ${log}`)));
  });
  return { child, url };
}

async function overHttp(upstream) {
  const { child, url } = await startHttpServer(upstream);
  const seen = [];
  const client = newClient();
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    fetch: async (input, init) => {
      seen.push(new Headers(init?.headers));
      return fetch(input, init);
    },
  });
  try {
    await client.connect(transport);
    await exercise(client, "http");
    for (const headers of seen) {
      assert.equal(headers.get("mcp-session-id"), null, "no request carries a session");
    }
    assert.ok(seen.some((h) => h.get("mcp-protocol-version") === STATELESS_REVISION));
    assert.ok(seen.some((h) => h.get("mcp-method") === "tools/call"));
  } finally {
    await client.close();
    child.kill("SIGTERM");
  }
}

async function main() {
  const timer = setTimeout(() => {
    console.error(`FAIL: no end within ${TIME_LIMIT_MS} ms`);
    process.exit(1);
  }, TIME_LIMIT_MS);
  const upstream = await startUpstream();
  const runs = [
    ["stdio, stock transport", () => overStdio(upstream, StdioClientTransport, "stdio")],
    ["stdio, probing in place", () => overStdio(upstream, InPlaceStdioTransport, "in place")],
    ["http, without a session", () => overHttp(upstream)],
  ];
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
  upstream.server.close();
  process.exit(failed ? 1 : 0);
}

main();
