// Interoperability check over Streamable HTTP: the official MCP TypeScript
// SDK client (StreamableHTTPClientTransport) drives `korvel-mcp --http`
// through an agent's session against a small upstream API that this script
// serves: search, describe, call, load a category (its list_changed arrives
// on the GET event stream), call a native tool, unload, end the session.
// Usage:
//   node sdk_http_client.mjs <path of korvel-mcp> <its version>
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import http from "node:http";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { ToolListChangedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";

const binary = process.argv[2];
const version = process.argv[3];
if (!binary || !version) {
  console.error("usage: node sdk_http_client.mjs <path of korvel-mcp> <its version>");
  process.exit(2);
}
const TIME_LIMIT_MS = 60_000;

const DOCUMENT = JSON.stringify({
  openapi: "3.0.3",
  info: { title: "Pets", version: "1" },
  paths: {
    "/pets": { get: { operationId: "listPets", tags: ["pets"], summary: "List pets." } },
    "/pets/{petId}": {
      get: {
        operationId: "getPet",
        tags: ["pets"],
        summary: "Show a pet.",
        parameters: [{ name: "petId", in: "path", schema: { type: "string" } }],
      },
    },
    "/stores": { get: { operationId: "listStores", tags: ["stores"], summary: "List stores." } },
  },
});

function upstreamServer(requests) {
  return http.createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.url === "/openapi.json") return res.end(DOCUMENT);
    requests.push(`${req.method} ${req.url}`);
    if (req.url === "/pets") return res.end('[{"name":"Tom"}]');
    if (req.url.startsWith("/pets/")) return res.end('{"name":"Tom"}');
    res.statusCode = 404;
    res.end('{"code":"NOT_FOUND","message":"no route"}');
  });
}

// Starts korvel-mcp on a free loopback port; resolves to its /mcp URL.
function startServer(apiUrl, stderr) {
  const child = spawn(binary, ["--http", "127.0.0.1:0"], {
    env: { ...process.env, KORVEL_API_URL: apiUrl },
    stdio: ["ignore", "ignore", "pipe"],
  });
  const url = new Promise((resolve, reject) => {
    child.stderr.on("data", (chunk) => {
      stderr.push(chunk);
      const m = /serving MCP over HTTP at (http:\/\/\S+\/mcp)/.exec(Buffer.concat(stderr).toString());
      if (m) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`korvel-mcp exited with ${code}`)));
  });
  return { child, url };
}

function text(result) {
  assert.equal(result.content.length, 1);
  return result.content[0].text;
}

async function main() {
  const requests = [];
  const upstream = upstreamServer(requests);
  await new Promise((resolve) => upstream.listen(0, "127.0.0.1", resolve));
  const stderr = [];
  const server = startServer(`http://127.0.0.1:${upstream.address().port}`, stderr);
  let failed = false;
  try {
    const transport = new StreamableHTTPClientTransport(new URL(await server.url));
    const client = new Client({ name: "korvel-interop-http", version: "1.0.0" });
    let changes = 0;
    let wake = () => {};
    client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
      changes++;
      wake();
    });
    const changeBeyond = (seen) =>
      new Promise((resolve, reject) => {
        if (changes > seen) return resolve();
        const timer = setTimeout(() => reject(new Error("no list_changed within 10 s")), 10_000);
        wake = () => {
          clearTimeout(timer);
          resolve();
        };
      });
    const step = (name) => console.log(`ok   http: ${name}`);

    await client.connect(transport);
    assert.ok(transport.sessionId, "a session id");
    assert.deepEqual(client.getServerVersion(), { name: "korvel-mcp", version });
    step("connect");

    const search = text(await client.callTool({ name: "searchOperations", arguments: { query: "pet" } }));
    assert.match(search, /listPets/);
    step("searchOperations");
    const described = text(
      await client.callTool({ name: "describeOperation", arguments: { name: "getPet" } }),
    );
    assert.match(described, /petId/);
    step("describeOperation");
    const called = await client.callTool({
      name: "callOperation",
      arguments: { name: "getPet", arguments: { petId: "7" } },
    });
    assert.notEqual(called.isError, true, text(called));
    assert.deepEqual(requests.splice(0), ["GET /pets/7"]);
    step("callOperation");

    let seen = changes;
    const loaded = text(await client.callTool({ name: "loadToolset", arguments: { categories: ["pets"] } }));
    assert.match(loaded, /^Loaded 2 operation\(s\) as native tools: getPet, listPets\./);
    await changeBeyond(seen);
    const { tools } = await client.listTools();
    assert.deepEqual(
      tools.map((t) => t.name),
      ["callOperation", "describeOperation", "getPet", "listPets", "loadToolset",
       "searchOperations", "unloadToolset"],
    );
    step("loadToolset, list_changed on the GET stream");

    const native = await client.callTool({ name: "listPets", arguments: {} });
    assert.equal(text(native), '[\n  {\n    "name": "Tom"\n  }\n]');
    assert.deepEqual(requests.splice(0), ["GET /pets"]);
    step("native tool");

    seen = changes;
    const unloaded = text(await client.callTool({ name: "unloadToolset", arguments: { all: true } }));
    assert.equal(unloaded, "Unloaded 2 operation(s): getPet, listPets. 0 still loaded.");
    await changeBeyond(seen);
    step("unloadToolset");

    const id = transport.sessionId;
    await transport.terminateSession();
    assert.equal(transport.sessionId, undefined);
    const after = await fetch(await server.url, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Accept: "application/json, text/event-stream",
        "Mcp-Session-Id": id,
      },
      body: '{"jsonrpc":"2.0","id":9,"method":"ping"}',
    });
    assert.equal(after.status, 404);
    step("terminateSession, then 404");
    await client.close();
  } catch (err) {
    failed = true;
    console.error(`FAIL http: ${err?.stack ?? err}`);
    console.error("server stderr:\n" + Buffer.concat(stderr).toString());
  } finally {
    server.child.kill();
    upstream.closeAllConnections();
    upstream.close();
  }
  process.exit(failed ? 1 : 0);
}

setTimeout(() => {
  console.error(`FAIL no result within ${TIME_LIMIT_MS} ms`);
  process.exit(1);
}, TIME_LIMIT_MS).unref();

main();
