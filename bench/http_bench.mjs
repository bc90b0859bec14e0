// Benchmark of MCP servers over Streamable HTTP: calls per second and
// p50/p99 latency of one cheap operation call at 1, 10 and 100 concurrent
// sessions, and the resident memory that 100 idle sessions add. It measures
// several servers side by side against the same loopback upstream, which it
// starts itself (bench/loopback_api.cc, its path in LOOPBACK_API: a small
// description and a fixed JSON answer). Prints figures only; asserts nothing.
// Usage:
//   node http_bench.mjs SECONDS NAME --call TOOL ARGS_JSON -- COMMAND... ';' ...
// one NAME per server: TOOL and ARGS_JSON make the tools/call that runs the
// operation getItem, and COMMAND starts the server; its words may hold {api}
// (the upstream's URL, also given as KORVEL_API_URL) and {port} (a free port
// to listen on). bench/http_bench.sh puts the command lines together.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";

async function freePort() {
  const s = net.createServer();
  await new Promise((r) => s.listen(0, "127.0.0.1", r));
  const { port } = s.address();
  await new Promise((r) => s.close(r));
  return port;
}

const agent = new http.Agent({ keepAlive: true, maxSockets: Infinity });
let nextId = 1;  // ids unique across sessions: some servers route answers by id alone

// One HTTP request; resolves to { status, headers, body } or, with
// keepOpen, to the response object itself.
function request(port, method, headers, body, keepOpen = false) {
  let req;
  const answer = new Promise((resolve, reject) => {
    req = http.request({ host: "127.0.0.1", port, path: "/mcp", method, headers, agent }, (res) => {
      if (keepOpen) return resolve(res);
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString() }));
    });
    req.on("error", reject);
    if (body) req.write(body);
    req.end();
  });
  answer.req = req;  // to end a stream that is still waiting for its headers
  return answer;
}

// The JSON-RPC messages of an event-stream text.
function events(text) {
  const out = [];
  for (const block of text.split(/\r?\n\r?\n/)) {
    const data = block.split(/\r?\n/).filter((l) => l.startsWith("data:")).map((l) => l.slice(5).trim());
    if (data.length) out.push(JSON.parse(data.join("\n")));
  }
  return out;
}

class Session {
  constructor(port) {
    this.port = port;
    this.waiting = new Map();  // request id -> resolve, for answers on the GET stream
  }

  headers() {
    const h = { "Content-Type": "application/json", Accept: "application/json, text/event-stream" };
    if (this.id) Object.assign(h, { "Mcp-Session-Id": this.id, "MCP-Protocol-Version": "2025-06-18" });
    return h;
  }

  async open() {
    const init = await this.send({
      method: "initialize",
      params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "bench", version: "1" } },
    });
    if (!init.result) throw new Error(`initialize: ${JSON.stringify(init)}`);
    await request(this.port, "POST", this.headers(), '{"jsonrpc":"2.0","method":"notifications/initialized"}');
    // The GET stream: list changes, and the answers of servers that send
    // them there rather than on the POST. Some servers send its headers only
    // with the first event, so it is not waited for; a ping answered shows
    // that the server has it.
    const get = request(this.port, "GET", { ...this.headers(), Accept: "text/event-stream" }, null, true);
    this.getRequest = get.req;
    get.then((stream) => {
      let pending = "";
      stream.on("data", (chunk) => {
        pending += chunk.toString();
        const end = pending.lastIndexOf("\n\n");
        if (end < 0) return;
        for (const m of events(pending.slice(0, end))) this.waiting.get(m.id)?.(m);
        pending = pending.slice(end + 2);
      });
      stream.on("error", () => {});
    }, () => {});
    for (let i = 0; i < 20; i++) if (await this.send({ method: "ping" }, 250)) return;
    throw new Error("no answer to ping");
  }

  // Sends a request and resolves to its answer, from the POST's body (JSON
  // or an event stream) or, after a 202, from the GET stream.
  // An answer expected on the GET stream is given up after timeoutMs
  // (resolving to undefined).
  async send(message, timeoutMs = 60_000) {
    const id = nextId++;
    const onStream = new Promise((resolve) => {
      this.waiting.set(id, resolve);
      setTimeout(resolve, timeoutMs).unref();
    });
    const r = await request(this.port, "POST", this.headers(), JSON.stringify({ jsonrpc: "2.0", id, ...message }));
    if (!this.id && r.headers["mcp-session-id"]) this.id = r.headers["mcp-session-id"];
    let answer;
    if (r.status === 202) {
      answer = await onStream;
    } else if ((r.headers["content-type"] ?? "").startsWith("text/event-stream")) {
      answer = events(r.body).find((m) => m.id === id);
    } else {
      answer = JSON.parse(r.body);
    }
    this.waiting.delete(id);
    return answer;
  }

  async close() {
    this.getRequest?.destroy();
    await request(this.port, "DELETE", this.headers(), null).catch(() => {});
  }
}

function rssKiB(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(m[1]);
}

function threads(pid) {
  return fs.readdirSync(`/proc/${pid}/task`).length;
}


// Runs `concurrency` sessions, each calling in a loop, for `seconds`, with
// the load generator bench/http_load.cc (built beside the server; its path
// in HTTP_LOAD): one asynchronous thread, so that the generator takes little
// of the machine from the servers it measures.
async function throughput(server, concurrency, seconds) {
  const child = spawn(process.env.HTTP_LOAD, [String(server.port), String(seconds), String(concurrency),
                                              server.call.name, JSON.stringify(server.call.arguments)],
                      { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const code = await new Promise((r) => child.on("exit", r));
  if (code !== 0) throw new Error(`http_load exited with ${code}`);
  return JSON.parse(out);
}

// The resident memory that 100 sessions add once they sit idle, each with
// its GET stream open; one session opened before settles start-up costs.
async function idleMemory(server) {
  const first = new Session(server.port);
  await first.open();
  await first.send({ method: "tools/call", params: server.call });
  await new Promise((r) => setTimeout(r, 500));
  const before = rssKiB(server.child.pid);
  const threadsBefore = threads(server.child.pid);
  const sessions = [];
  for (let i = 0; i < 100; i++) {
    const s = new Session(server.port);
    await s.open();
    sessions.push(s);
  }
  await new Promise((r) => setTimeout(r, 1000));
  const after = rssKiB(server.child.pid);
  const threadsAfter = threads(server.child.pid);
  for (const s of [first, ...sessions]) await s.close();
  return { before, after, perSession: (after - before) / 100, threadsBefore, threadsAfter };
}

async function waitListening(port, child) {
  const end = Date.now() + 30_000;
  while (Date.now() < end && child.exitCode === null) {
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, "127.0.0.1", () => (s.destroy(), resolve(true)));
      s.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("the server did not start listening");
}

async function startServer(spec, api) {
  const port = await freePort();
  const args = spec.command.map((a) => a.replaceAll("{api}", api).replaceAll("{port}", String(port)));
  const child = spawn(args[0], args.slice(1), {
    env: { ...process.env, KORVEL_API_URL: api },
    stdio: ["ignore", "ignore", "ignore"],
  });
  await waitListening(port, child);
  return { ...spec, port, child };
}

// NAME --call TOOL ARGS -- COMMAND... ; (the ; ends the command line)
function parseServers(argv) {
  const servers = [];
  for (let i = 0; i < argv.length; ) {
    const name = argv[i];
    if (argv[i + 1] !== "--call" || argv[i + 4] !== "--") throw new Error(`bad server spec at ${name}`);
    const call = { name: argv[i + 2], arguments: JSON.parse(argv[i + 3]) };
    let j = i + 5;
    const command = [];
    while (j < argv.length && argv[j] !== ";") command.push(argv[j++]);
    servers.push({ name, call, command });
    i = j + 1;
  }
  return servers;
}

async function main() {
  const seconds = Number(process.argv[2]);
  const servers = parseServers(process.argv.slice(3));
  const upstream = spawn(process.env.LOOPBACK_API, [], { stdio: ["ignore", "pipe", "inherit"] });
  const children = [upstream];
  process.on("exit", () => children.forEach((c) => c.kill("SIGKILL")));
  for (const sig of ["SIGINT", "SIGTERM"]) process.on(sig, () => process.exit(1));
  const upstreamPort = await new Promise((r) => upstream.stdout.once("data", (d) => r(Number(d.toString()))));
  const api = `http://127.0.0.1:${upstreamPort}`;

  const rows = [];
  for (const spec of servers) {
    const server = await startServer(spec, api);
    children.push(server.child);
    const memory = await idleMemory(server);
    const runs = {};
    for (const n of [1, 10, 100]) runs[n] = await throughput(server, n, seconds);
    server.child.kill("SIGTERM");
    rows.push({ name: spec.name, memory, runs });
  }

  const fmt = (x, d = 0) => x.toFixed(d).padStart(9);
  console.log(`callOperation-like call, ${seconds} s per run, loopback upstream`);
  console.log(`${"server".padEnd(28)} ${"sessions".padStart(8)} ${"calls/s".padStart(9)} ${"p50 ms".padStart(9)} ${"p99 ms".padStart(9)} failures`);
  for (const row of rows) {
    for (const [n, r] of Object.entries(row.runs)) {
      console.log(`${row.name.padEnd(28)} ${String(n).padStart(8)} ${fmt(r.rate)} ${fmt(r.p50, 2)} ${fmt(r.p99, 2)} ${r.failures}`);
    }
  }
  console.log("\nresident memory of 100 idle sessions (each initialized, its GET stream open)");
  for (const row of rows) {
    const m = row.memory;
    console.log(`${row.name.padEnd(28)} ${m.before} KiB -> ${m.after} KiB: ${m.perSession.toFixed(1)} KiB per session;` +
                ` threads ${m.threadsBefore} -> ${m.threadsAfter}`);
  }
  process.exit(0);
}

main().catch((err) => {
  console.error(err?.stack ?? err);
  process.exit(1);
});
