// Interoperability check: the official MCP TypeScript SDK client starts
// korvel-mcp over stdio, connects, lists the tools and calls one. Each step
// is one entry of `steps`; add new ones at the end. Usage:
//   node sdk_client.mjs <path of korvel-mcp>
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node sdk_client.mjs <path of korvel-mcp>");
  process.exit(2);
}

// Nothing listens on the discard port of the loopback host, so the
// description fetch fails at once and the server starts with no operations.
const UNREACHABLE_API = "http://127.0.0.1:9";
const TIME_LIMIT_MS = 60_000;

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

const steps = [
  {
    name: "server identifies itself",
    run: async ({ client }) => {
      assert.deepEqual(client.getServerVersion(), { name: "korvel-mcp", version: "0.1.0" });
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

async function main() {
  const stderr = [];
  const transport = new StdioClientTransport({
    command: binary,
    env: { ...process.env, KORVEL_API_URL: UNREACHABLE_API },
    stderr: "pipe",
  });
  transport.stderr?.on("data", (chunk) => stderr.push(chunk));
  const client = new Client({ name: "korvel-interop", version: "1.0.0" });
  const ctx = { client, transport };
  let failed = false;
  try {
    await client.connect(transport);
    console.log("ok   connect");
    for (const step of steps) {
      await step.run(ctx);
      console.log(`ok   ${step.name}`);
    }
  } catch (err) {
    failed = true;
    console.error(`FAIL ${err?.stack ?? err}`);
  } finally {
    await client.close().catch(() => {});
    if (failed && stderr.length) console.error("server stderr:\n" + Buffer.concat(stderr).toString());
  }
  process.exit(failed ? 1 : 0);
}

setTimeout(() => {
  console.error(`FAIL no result within ${TIME_LIMIT_MS} ms`);
  process.exit(1);
}, TIME_LIMIT_MS).unref();

main();
