// Interoperability check: the official MCP TypeScript SDK client starts
// korvel-mcp over stdio and drives it through two scenarios. In the first no
// upstream answers: it connects, lists the tools and calls one. In the second
// this script serves a small upstream API itself: it loads a category as
// native tools, calls one directly, unloads them, and watches a loaded tool
// leave the list when the upstream's description drops its operation. Each
// step is one entry of a scenario's `steps`; add new ones at the end. Usage:
//   node sdk_client.mjs <path of korvel-mcp>
import assert from "node:assert/strict";
import http from "node:http";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { ToolListChangedNotificationSchema } from "@modelcontextprotocol/sdk/types.js";

const binary = process.argv[2];
const version = process.argv[3];
if (!binary || !version) {
  console.error("usage: node sdk_client.mjs <path of korvel-mcp> <its version>");
  process.exit(2);
}

// Nothing listens on the discard port of the loopback host, so the
// description fetch fails at once and the server starts with no operations.
const UNREACHABLE_API = "http://127.0.0.1:9";
// The server re-reads the description every 10 s; a change shows within two
// periods.
const RELOAD_WAIT_MS = 25_000;
const TIME_LIMIT_MS = 100_000;

const META_TOOLS = [
  "callOperation",
  "describeOperation",
  "loadToolset",
  "searchOperations",
  "unloadToolset",
];

// The text of a tool result's single text item.
function resultText(result) {
  assert.equal(result.content.length, 1, "one content item");
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
}

const noUpstreamSteps = [
  {
    name: "server identifies itself",
    run: async ({ client }) => {
      assert.deepEqual(client.getServerVersion(), { name: "korvel-mcp", version });
      assert.deepEqual(client.getServerCapabilities(), { tools: { listChanged: true } });
    },
  },
  {
    name: "tools/list has the five meta-tools",
    run: async ({ client }) => {
      const { tools, nextCursor } = await client.listTools();
      assert.equal(nextCursor, undefined, "one page");
      assert.deepEqual(tools.map((t) => t.name), META_TOOLS);
      for (const tool of tools) {
        assert.equal(tool.inputSchema.type, "object", `${tool.name} input schema`);
        assert.ok(tool.description, `${tool.name} has a description`);
      }
    },
  },
  {
    name: "searchOperations without an upstream",
    run: async ({ client }) => {
      const result = await client.callTool({ name: "searchOperations", arguments: {} });
      assert.notEqual(result.isError, true);
      assert.equal(
        resultText(result),
        "No operations available yet \u2014 korvel-server is not reachable. " +
          "It will appear once the server is up.",
      );
    },
  },
  {
    name: "ping",
    run: async ({ client }) => {
      assert.deepEqual(await client.ping(), {});
    },
  },
];

// A small upstream API on the loopback host: it serves its description at
// /openapi.json and answers its operations, and it records every operation
// request (the description fetches aside).
class Upstream {
  constructor(document) {
    this.document = document;
    this.requests = [];
    this.server = http.createServer((req, res) => this.#answer(req, res));
  }

  async start() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }

  #answer(req, res) {
    const json = (status, body) => {
      res.writeHead(status, { "Content-Type": "application/json" });
      res.end(typeof body === "string" ? body : JSON.stringify(body));
    };
    if (req.method === "GET" && req.url === "/openapi.json") return json(200, this.document);
    this.requests.push({ method: req.method, url: req.url });
    const path = req.url.split("?")[0];
    if (req.method === "GET" && path === "/pets") return json(200, [{ name: "Tom" }]);
    if (req.method === "GET" && path.startsWith("/pets/")) return json(200, { name: "Tom" });
    json(404, { code: "NOT_FOUND", message: `no route for ${req.method} ${path}` });
  }
}

// The upstream's description: two operations tagged pets, one tagged stores;
// getPet only while withGetPet holds.
function petDocument({ withGetPet }) {
  const paths = {
    "/pets": {
      get: {
        operationId: "listPets",
        tags: ["pets"],
        summary: "List pets.",
        description: "Sorted by name.",
        parameters: [
          {
            name: "species",
            in: "query",
            required: true,
            description: "filter by species",
            schema: { type: "string", enum: ["cat", "dog"] },
          },
          { name: "limit", in: "query", schema: { type: "integer" } },
        ],
      },
    },
    "/stores": { get: { operationId: "listStores", tags: ["stores"], summary: "List stores." } },
  };
  if (withGetPet) {
    paths["/pets/{petId}"] = {
      get: {
        operationId: "getPet",
        tags: ["pets"],
        summary: "Show a pet.",
        parameters: [{ name: "petId", in: "path", schema: { type: "string" } }],
      },
    };
  }
  return JSON.stringify({ openapi: "3.0.3", info: { title: "Pets", version: "1" }, paths });
}

// The input schemas the server builds for the two pet operations: parameter
// schemas with the parameter's description added, path parameters required,
// query parameters only when marked so.
const LIST_PETS_SCHEMA =
  '{"properties":{"limit":{"type":"integer"},"species":{"description":"filter by species",' +
  '"enum":["cat","dog"],"type":"string"}},"required":["species"],"type":"object"}';
const GET_PET_SCHEMA =
  '{"properties":{"petId":{"type":"string"}},"required":["petId"],"type":"object"}';

// Counts notifications/tools/list_changed as the SDK client delivers them.
class ListChanges {
  constructor(client) {
    this.count = 0;
    this.waiters = [];
    client.setNotificationHandler(ToolListChangedNotificationSchema, () => {
      this.count++;
      for (const wake of this.waiters.splice(0)) wake();
    });
  }

  // Waits until more than `seen` notifications have arrived.
  async waitBeyond(seen, ms = 10_000) {
    const deadline = Date.now() + ms;
    while (this.count <= seen) {
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no notifications/tools/list_changed within ${ms} ms`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }
}

// Calls a tool that changes the tool list: its result text, after exactly one
// list-change notification (it may come before or after the result).
async function callChangingTools({ client, changes }, name, args, ms) {
  const seen = changes.count;
  const result = await client.callTool({ name, arguments: args });
  assert.notEqual(result.isError, true, resultText(result));
  await changes.waitBeyond(seen, ms);
  assert.equal(changes.count, seen + 1, "one notification");
  return resultText(result);
}

async function toolNames(client) {
  const { tools } = await client.listTools();
  return tools.map((t) => t.name);
}

const withUpstreamSteps = [
  {
    name: "loadToolset of a category sends notifications/tools/list_changed",
    run: async (ctx) => {
      assert.equal(
        await callChangingTools(ctx, "loadToolset", { categories: ["pets"] }),
        "Loaded 2 operation(s) as native tools: getPet, listPets.\n" +
          "They now appear in your tool list with full typed schemas; call them directly. If your tool list does not show them, call them with callOperation.\n" +
          "2 operation(s) loaded in total. Call unloadToolset to remove them.",
      );
    },
  },
  {
    name: "tools/list shows the native tools with their full schemas",
    run: async ({ client, changes }) => {
      const seen = changes.count;
      const { tools } = await client.listTools();
      assert.deepEqual(
        tools.map((t) => t.name),
        [...META_TOOLS, "getPet", "listPets"].sort(),
      );
      const listPets = tools.find((t) => t.name === "listPets");
      assert.equal(listPets.description, "List pets.\n\nSorted by name.");
      assert.deepEqual(listPets.inputSchema, JSON.parse(LIST_PETS_SCHEMA));
      const getPet = tools.find((t) => t.name === "getPet");
      assert.equal(getPet.description, "Show a pet.");
      assert.deepEqual(getPet.inputSchema, JSON.parse(GET_PET_SCHEMA));
      assert.equal(changes.count, seen, "listing changes nothing");
    },
  },
  {
    name: "a native tool is called directly",
    run: async ({ client, upstream }) => {
      upstream.requests.length = 0;
      const result = await client.callTool({
        name: "listPets",
        arguments: { species: "cat", limit: "2" },
      });
      assert.notEqual(result.isError, true, resultText(result));
      assert.equal(resultText(result), '[\n  {\n    "name": "Tom"\n  }\n]');
      // limit arrives as text and leaves as the integer of its schema.
      assert.deepEqual(upstream.requests, [{ method: "GET", url: "/pets?limit=2&species=cat" }]);
    },
  },
  {
    name: "unloadToolset sends notifications/tools/list_changed and the tools are gone",
    run: async (ctx) => {
      assert.equal(
        await callChangingTools(ctx, "unloadToolset", { categories: ["pets"] }),
        "Unloaded 2 operation(s): getPet, listPets. 0 still loaded.",
      );
      assert.deepEqual(await toolNames(ctx.client), META_TOOLS);
    },
  },
  {
    name: "a loaded tool leaves the list when the upstream drops its operation",
    run: async (ctx) => {
      assert.equal(
        await callChangingTools(ctx, "loadToolset", { operations: "getPet" }),
        "Loaded 1 operation(s) as native tools: getPet.\n" +
          "They now appear in your tool list with full typed schemas; call them directly. If your tool list does not show them, call them with callOperation.\n" +
          "1 operation(s) loaded in total. Call unloadToolset to remove them.",
      );
      assert.deepEqual(await toolNames(ctx.client), [...META_TOOLS, "getPet"].sort());

      const seen = ctx.changes.count;
      ctx.upstream.document = petDocument({ withGetPet: false });
      await ctx.changes.waitBeyond(seen, RELOAD_WAIT_MS);
      assert.deepEqual(await toolNames(ctx.client), META_TOOLS);
      assert.equal(ctx.changes.count, seen + 1, "one notification");
      const result = await ctx.client.callTool({
        name: "unloadToolset",
        arguments: { operations: ["getPet"] },
      });
      assert.equal(
        resultText(result),
        "Nothing to unload (none of the selected operations were loaded).",
      );
    },
  },
];

const scenarios = [
  { name: "no upstream", steps: noUpstreamSteps },
  {
    name: "with an upstream",
    upstream: () => new Upstream(petDocument({ withGetPet: true })),
    steps: withUpstreamSteps,
  },
];

// Runs one scenario against a fresh server process; true when every step passed.
async function runScenario(scenario) {
  const upstream = scenario.upstream?.();
  await upstream?.start();
  const stderr = [];
  const transport = new StdioClientTransport({
    command: binary,
    env: { ...process.env, KORVEL_API_URL: upstream?.url ?? UNREACHABLE_API },
    stderr: "pipe",
  });
  transport.stderr?.on("data", (chunk) => stderr.push(chunk));
  const client = new Client({ name: "korvel-interop", version: "1.0.0" });
  const ctx = { client, transport, upstream, changes: new ListChanges(client) };
  let failed = false;
  try {
    await client.connect(transport);
    console.log(`ok   ${scenario.name}: connect`);
    for (const step of scenario.steps) {
      await step.run(ctx);
      console.log(`ok   ${scenario.name}: ${step.name}`);
    }
  } catch (err) {
    failed = true;
    console.error(`FAIL ${scenario.name}: ${err?.stack ?? err}`);
  } finally {
    await client.close().catch(() => {});
    await upstream?.stop().catch(() => {});
    if (failed && stderr.length) console.error("server stderr:\n" + Buffer.concat(stderr).toString());
  }
  return !failed;
}

async function main() {
  let failed = false;
  for (const scenario of scenarios) {
    if (!(await runScenario(scenario))) failed = true;
  }
  process.exit(failed ? 1 : 0);
}

setTimeout(() => {
  console.error(`FAIL no result within ${TIME_LIMIT_MS} ms`);
  process.exit(1);
}, TIME_LIMIT_MS).unref();

main();
