// Scale-out check: the reference nginx configuration
// (deploy/nginx/korvel-mcp.conf) in front of two `korvel-mcp --http`
// instances serving the demo API. Sessions opened through nginx are spread
// over both instances and stay on theirs; once one instance is killed its
// sessions answer 404 through nginx, a new initialize lands on the survivor,
// and the survivor's sessions go on as before. Clients are the official MCP
// TypeScript SDK's (tests/interop/install.sh installs it).
// Exits 77 (skipped) when nginx is not installed.
// Usage:
//   node nginx_scaleout.mjs <korvel-mcp> <korvel-demo-api> <work dir>
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const [binary, demoBinary, workDir] = process.argv.slice(2);
if (!binary || !demoBinary || !workDir) {
  console.error("usage: node nginx_scaleout.mjs <korvel-mcp> <korvel-demo-api> <work dir>");
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const TIME_LIMIT_MS = 90_000;
const SESSIONS = 6;

function findNginx() {
  for (const dir of [...(process.env.PATH ?? "").split(":"), "/usr/sbin", "/usr/local/sbin"]) {
    const candidate = path.join(dir, "nginx");
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

const nginxBinary = findNginx();
if (!nginxBinary) {
  console.log("SKIP: nginx is not installed (Debian: apt-get install nginx)");
  process.exit(77);
}

const sdkDir = path.join(here, "../interop/node_modules/@modelcontextprotocol/sdk/dist/esm");
if (!fs.existsSync(sdkDir)) {
  console.error("FAIL: the MCP SDK is not installed; run tests/interop/install.sh");
  process.exit(1);
}
const { Client } = await import(pathToFileURL(path.join(sdkDir, "client/index.js")));
const { StreamableHTTPClientTransport } = await import(
  pathToFileURL(path.join(sdkDir, "client/streamableHttp.js"))
);
const { ToolListChangedNotificationSchema } = await import(
  pathToFileURL(path.join(sdkDir, "types.js"))
);

// Every process started here is killed however the script ends.
const children = [];
function killAll() {
  for (const c of children) if (c.exitCode === null && c.signalCode === null) c.kill("SIGKILL");
}
process.on("exit", killAll);
for (const sig of ["SIGINT", "SIGTERM"]) process.on(sig, () => process.exit(1));

// Starts a program and resolves to the first match of pattern in its
// standard error; rejects when it exits first or takes too long.
function startLogging(file, args, env, pattern) {
  const child = spawn(file, args, { env: { ...process.env, ...env }, stdio: ["ignore", "ignore", "pipe"] });
  children.push(child);
  const log = [];
  const found = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${file}: no start-up line\n${log.join("")}`)), 15_000);
    child.stderr.on("data", (chunk) => {
      log.push(chunk.toString());
      const m = pattern.exec(log.join(""));
      if (m) {
        clearTimeout(timer);
        resolve(m);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`${file} exited with ${code}\n${log.join("")}`));
    });
  });
  return { child, found, log };
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Polls until a TCP connection to port succeeds or the deadline passes.
async function waitListening(port, child, deadlineMs) {
  const end = Date.now() + deadlineMs;
  for (;;) {
    if (child.exitCode !== null) return false;
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => {
        s.destroy();
        resolve(true);
      });
      s.on("error", () => resolve(false));
    });
    if (ok) return true;
    if (Date.now() > end) return false;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The reference configuration with the test's ports in place of 8100 (nginx),
// 8101 and 8102 (the instances), inside a minimal nginx.conf whose files all
// live in dir.
function writeNginxConfig(dir, ports) {
  const reference = fs.readFileSync(path.join(here, "../../deploy/nginx/korvel-mcp.conf"), "utf8");
  const site = reference.replace(/\b810([012])\b/g, (_, i) => String(ports[Number(i)]));
  fs.writeFileSync(path.join(dir, "korvel-mcp.conf"), site);
  for (const t of ["client_body", "proxy", "fastcgi", "uwsgi", "scgi"]) {
    fs.mkdirSync(path.join(dir, t), { recursive: true });
  }
  const conf = `daemon off;
master_process off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log info;
events { worker_connections 256; }
http {
  access_log ${dir}/access.log;
  client_body_temp_path ${dir}/client_body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  include ${dir}/korvel-mcp.conf;
}
`;
  fs.writeFileSync(path.join(dir, "nginx.conf"), conf);
}

// Starts nginx on a free port; a port taken meanwhile is retried.
async function startNginx(dir, instancePorts) {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    writeNginxConfig(dir, [port, ...instancePorts]);
    const args = ["-p", dir, "-c", path.join(dir, "nginx.conf"), "-e", path.join(dir, "error.log")];
    execFileSync(nginxBinary, [...args, "-t", "-q"], { stdio: ["ignore", "ignore", "inherit"] });
    const child = spawn(nginxBinary, args, { stdio: ["ignore", "ignore", "inherit"] });
    children.push(child);
    if (await waitListening(port, child, 10_000)) return { child, port };
    child.kill("SIGKILL");
  }
  throw new Error("nginx did not start; see " + path.join(dir, "error.log"));
}

async function startInstance(apiUrl) {
  const p = startLogging(binary, ["--http", "127.0.0.1:0"], { KORVEL_API_URL: apiUrl },
                         /serving MCP over HTTP at http:\/\/127\.0\.0\.1:(\d+)\/mcp/);
  return { child: p.child, log: p.log, port: Number((await p.found)[1]) };
}

// A session opened through nginx by the SDK client.
async function openSession(url) {
  const transport = new StreamableHTTPClientTransport(new URL(url));
  const client = new Client({ name: "korvel-scaleout", version: "1.0.0" });
  client.onerror = () => {};  // the GET stream of a killed instance's session breaks
  const session = { client, transport, changes: 0 };
  client.setNotificationHandler(ToolListChangedNotificationSchema, () => session.changes++);
  await client.connect(transport);
  session.id = transport.sessionId;
  return session;
}

async function callBooks(session) {
  const r = await session.client.callTool({
    name: "callOperation",
    arguments: { name: "listBooks", arguments: {} },
  });
  assert.notEqual(r.isError, true, r.content?.[0]?.text);
  assert.match(r.content[0].text, /"title"/);
}

// Asks an instance directly, not through nginx, whether it holds a session
// (its id as the instance issued it): 200 to a ping when it does, 404 when not.
async function holds(instance, clientId) {
  const id = clientId.replace(/^k\d+-/, "");
  const r = await fetch(`http://127.0.0.1:${instance.port}/mcp`, {
    method: "POST",
    headers: {
      "Content-Type": "application/json",
      Accept: "application/json, text/event-stream",
      "Mcp-Session-Id": id,
      "MCP-Protocol-Version": "2025-06-18",
    },
    body: '{"jsonrpc":"2.0","id":1,"method":"ping"}',
  });
  await r.arrayBuffer();
  assert.ok(r.status === 200 || r.status === 404, `direct ping: ${r.status}`);
  return r.status === 200;
}

async function homeOf(instances, session) {
  const held = [];
  for (const [i, inst] of instances.entries()) if (await holds(inst, session.id)) held.push(i);
  assert.equal(held.length, 1, `session ${session.id} held by instances [${held}]`);
  return held[0];
}

async function until(condition, what, deadlineMs = 10_000) {
  const end = Date.now() + deadlineMs;
  while (!condition()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function main() {
  fs.rmSync(workDir, { recursive: true, force: true });
  fs.mkdirSync(workDir, { recursive: true });
  const demo = startLogging(demoBinary, [], { KORVEL_DEMO_ADDR: "127.0.0.1:0" },
                            /serving the demo bookshop on (http:\/\/127\.0\.0\.1:\d+)/);
  const apiUrl = (await demo.found)[1];
  const instances = [await startInstance(apiUrl), await startInstance(apiUrl)];
  const nginx = await startNginx(workDir, instances.map((i) => i.port));
  const url = `http://127.0.0.1:${nginx.port}/mcp`;
  const step = (name) => console.log(`ok   ${name}`);

  try {
    // Spread: new sessions go to both instances; sticky: every later request
    // of a session, the GET stream's included, reaches its own.
    const sessions = [];
    for (let i = 0; i < SESSIONS; i++) sessions.push(await openSession(url));
    for (const s of sessions) s.home = await homeOf(instances, s);
    const counts = [0, 1].map((i) => sessions.filter((s) => s.home === i).length);
    assert.ok(counts[0] > 0 && counts[1] > 0, `sessions per instance: ${counts}`);
    step(`${SESSIONS} sessions spread over both instances (${counts})`);

    for (const s of sessions) {
      for (let i = 0; i < 3; i++) await callBooks(s);
      await s.client.callTool({ name: "loadToolset", arguments: { categories: ["books"] } });
      await until(() => s.changes > 0, `list_changed on the GET stream of ${s.id}`);
      const { tools } = await s.client.listTools();
      assert.ok(tools.some((t) => t.name === "listBooks"), "the loaded tools in the tool list");
      assert.equal(await homeOf(instances, s), s.home);
    }
    step("each session's calls, tool list and GET stream stay on its instance");

    // One instance dies.
    const dead = 0;
    instances[dead].child.kill("SIGKILL");
    await new Promise((r) => instances[dead].child.once("exit", r));
    const orphans = sessions.filter((s) => s.home === dead);
    const survivors = sessions.filter((s) => s.home !== dead);
    for (const s of orphans) {
      await assert.rejects(callBooks(s), (err) => err.code === 404 || /\b404\b/.test(err.message),
                           `a session of the dead instance answers 404`);
    }
    step(`the dead instance's ${orphans.length} session(s) answer 404 through nginx`);

    for (const s of orphans) {
      await s.client.close();
      const again = await openSession(url);
      assert.equal(await holds(instances[1 - dead], again.id), true, "re-initialized on the survivor");
      await callBooks(again);
      await again.client.close();
    }
    step("a new initialize lands on the survivor and works");

    for (const s of survivors) {
      await callBooks(s);
      const { tools } = await s.client.listTools();
      assert.ok(tools.some((t) => t.name === "listBooks"), "the survivor's sessions keep their tools");
      await s.transport.terminateSession();
      await s.client.close();
    }
    step("the survivor's sessions go on unaffected");
  } catch (err) {
    console.error(`FAIL: ${err?.stack ?? err}`);
    for (const [i, inst] of instances.entries()) console.error(`instance ${i} log:\n${inst.log.join("")}`);
    const errorLog = path.join(workDir, "error.log");
    if (fs.existsSync(errorLog)) console.error(`nginx error log:\n${fs.readFileSync(errorLog, "utf8")}`);
    process.exit(1);
  }
  process.exit(0);
}

setTimeout(() => {
  console.error(`FAIL: no result within ${TIME_LIMIT_MS} ms`);
  process.exit(1);
}, TIME_LIMIT_MS).unref();

main().catch((err) => {
  console.error(`FAIL: ${err?.stack ?? err}`);
  process.exit(1);
});
