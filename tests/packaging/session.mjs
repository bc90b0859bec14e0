// What the packaging tests share: starting a program with piped streams, and
// a session of raw JSON lines (an initialize and a tools/list) against a
// small description whose one operation KORVEL_TOOLS lists as a native tool,
// so that tools/list shows whether the settings reached the binary.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// Writes the description into dir; returns the settings that serve it.
export function pingSettings(dir) {
  const description = path.join(dir, "openapi.json");
  const paths = {
    "/ping": { get: { operationId: "getPing", tags: ["ping"], responses: { 200: { description: "ok" } } } },
  };
  fs.writeFileSync(description, JSON.stringify({ openapi: "3.0.3", info: { title: "Ping", version: "1" }, paths }));
  // Nothing listens on the discard port: no call is made anyway.
  return { KORVEL_SPEC_URL: description, KORVEL_API_URL: "http://127.0.0.1:9", KORVEL_TOOLS: "getPing" };
}

// Starts a program with piped streams; `lines` collects its standard output
// line by line, `exited` resolves to { code, signal } once it ends.
export function start(file, args, options) {
  const child = spawn(file, args, { stdio: ["pipe", "pipe", "pipe"], ...options });
  const lines = [];
  let partial = "";
  let stderr = "";
  child.stdout.on("data", (chunk) => {
    const parts = (partial + chunk).split("\n");
    partial = parts.pop();
    lines.push(...parts);
  });
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
  return { child, lines, exited, stderr: () => stderr };
}

export async function until(what, predicate, ms = 30_000) {
  const deadline = Date.now() + ms;
  while (!predicate()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Runs an initialize and a tools/list through a program started with the
// settings of pingSettings, checks the answers (the server's name and
// version, the meta-tools and getPing listed), and resolves to the still
// running program.
export async function pingSession(file, args, options, version) {
  const p = start(file, args, options);
  const send = (message) => p.child.stdin.write(JSON.stringify({ jsonrpc: "2.0", ...message }) + "\n");
  const answer = async (id) => {
    const find = () => p.lines.map((l) => JSON.parse(l)).find((m) => m.id === id);
    await until(`answer ${id} (stderr: ${p.stderr()})`, () => find() !== undefined);
    return find();
  };
  send({
    id: 1,
    method: "initialize",
    params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "packaging-test", version: "1" } },
  });
  assert.deepEqual((await answer(1)).result.serverInfo, { name: "korvel-mcp", version });
  send({ method: "notifications/initialized" });
  // It answers while it reads the description for the first time: the
  // KORVEL_TOOLS tool joins the list once that read is in.
  let names = [];
  for (let id = 2; id < 400; id++) {
    send({ id, method: "tools/list" });
    names = (await answer(id)).result.tools.map((t) => t.name);
    if (names.includes("getPing")) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(names.includes("searchOperations"), `meta-tools listed: ${names}`);
  assert.ok(names.includes("getPing"), `KORVEL_TOOLS reached the binary: ${names}`);
  return p;
}

// Runs each step in turn, printing ok or the failure; exits 1 at the first
// that fails.
export async function runSteps(steps) {
  for (const { name, run } of steps) {
    try {
      await run();
      console.log(`ok: ${name}`);
    } catch (err) {
      console.error(`FAIL: ${name}\n${err.stack}`);
      process.exit(1);
    }
  }
}
