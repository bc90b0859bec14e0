// What the request checks share: Prism (npm @stoplight/prism-cli) in mock
// mode with --errors over a description, a recording proxy between
// korvel-mcp and Prism that keeps every request exactly as it arrived and
// Prism's verdict on it, and a minimal MCP client that drives korvel-mcp
// over standard input and output. Prism answers a request that breaks the
// description with 422 and the violations; it dies on some requests, so a
// PrismServer starts itself again and the proxy reports the crash.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import readline from "node:readline";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const PRISM = path.join(here, "node_modules", ".bin", "prism");
export const SKIP = 77;

// Whether install.sh has installed Prism.
export function prismInstalled() {
  return fs.existsSync(PRISM);
}

// A free loopback port, as the system picks one.
async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// `prism mock --errors` over one description file, started again whenever
// it dies. start() resolves once it listens, or rejects with its output
// when it exits first or takes longer than startMs.
export class PrismServer {
  constructor(document, { startMs = 60_000 } = {}) {
    this.document = document;
    this.startMs = startMs;
    this.child = null;
    this.port = 0;
    this.crashes = [];  // the output of each run that died while serving
  }

  async start() {
    this.port = await freePort();
    const child = spawn(
      PRISM,
      ["mock", "--errors", "-h", "127.0.0.1", "-p", String(this.port), this.document],
      { stdio: ["ignore", "pipe", "pipe"] },
    );
    this.child = child;
    let output = "";
    const keep = (chunk) => {
      // Only the end of the output matters: where it died, and why.
      output = (output + chunk).slice(-20_000);
    };
    child.stdout.on("data", keep);
    child.stderr.on("data", keep);
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        child.kill("SIGKILL");
        reject(new Error(`prism did not start within ${this.startMs} ms:\n${output}`));
      }, this.startMs);
      const ready = () => {
        if (!output.includes("Prism is listening on")) return;
        clearTimeout(timer);
        child.stdout.off("data", ready);
        resolve();
      };
      child.stdout.on("data", ready);
      child.once("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`prism exited (${code}) before it listened:\n${output}`));
      });
    });
    child.once("exit", () => {
      if (this.child === child) {
        this.crashes.push(output);
        this.child = null;
      }
    });
  }

  // Starts Prism again when it has died.
  async ensureRunning() {
    if (!this.child) await this.start();
  }

  stop() {
    const child = this.child;
    this.child = null;
    child?.kill("SIGKILL");
  }
}

// What Prism made of one request: "valid" (it mocked an answer, 2xx),
// "invalid" (422 with the violations, or another refusal: 400 for a body
// that does not parse, 404 for a path no operation has, 415 for a media
// type the operation does not take) or "crashed" (the connection closed
// unanswered).
function verdictOf(status, text) {
  if (status >= 200 && status <= 299) return { verdict: "valid", status, violations: [] };
  let violations = [text];
  try {
    const problem = JSON.parse(text);
    violations = problem.validation ?? [problem.detail ?? problem.title ?? text];
  } catch {}
  return { verdict: "invalid", status, violations };
}

// A loopback server that records each request it gets and hands it on to
// prism. Each record: {method, target, headers: [[name, value]...] as
// sent, body: Buffer, verdict, status, violations}.
export class RecordingProxy {
  constructor(prism) {
    this.prism = prism;
    this.requests = [];
    this.server = http.createServer((req, res) => this.handle(req, res));
  }

  async listen() {
    await new Promise((resolve) => this.server.listen(0, "127.0.0.1", resolve));
    this.url = `http://127.0.0.1:${this.server.address().port}`;
  }

  close() {
    this.server.close();
    this.server.closeAllConnections();
  }

  async handle(req, res) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const headers = [];
    for (let i = 0; i < req.rawHeaders.length; i += 2) {
      headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
    }
    const record = {
      method: req.method,
      target: req.url,
      headers,
      body: Buffer.concat(chunks),
    };
    this.requests.push(record);
    const answer = await this.forward(record);
    if (answer.crash) {
      Object.assign(record, { verdict: "crashed", status: 0, violations: [answer.crash] });
    } else {
      Object.assign(record, verdictOf(answer.status, answer.text));
    }
    res.writeHead(answer.status || 502, { "Content-Type": "application/json" });
    res.end(answer.text || "{}");
  }

  // Prism's answer to record: {status, text}, or {crash} when it died.
  async forward(record) {
    await this.prism.ensureRunning();
    const crashes = this.prism.crashes.length;
    const headers = {};
    for (const [name, value] of record.headers) {
      const key = name.toLowerCase();
      headers[key] = key in headers ? `${headers[key]}, ${value}` : value;
    }
    return await new Promise((resolve) => {
      const req = http.request(
        {
          host: "127.0.0.1",
          port: this.prism.port,
          method: record.method,
          path: record.target,
          headers,
        },
        (res) => {
          const chunks = [];
          res.on("data", (c) => chunks.push(c));
          res.on("end", () =>
            resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString() }),
          );
        },
      );
      req.on("error", async (e) => {
        // Prism prints the exception it died of and exits.
        for (let i = 0; i < 40 && this.prism.crashes.length === crashes; ++i) {
          await new Promise((r) => setTimeout(r, 50));
        }
        const last = this.prism.crashes.length > crashes ? this.prism.crashes.at(-1) : "";
        const why = last.match(/^\w*Error: .*$/m)?.[0] ?? e.message;
        resolve({ crash: `prism crashed: ${why}` });
      });
      req.end(record.body);
    });
  }
}

// korvel-mcp over standard input and output, as an MCP client drives it.
export class KorvelSession {
  // Starts binary with env added to this process's environment and waits
  // until it has read the description.
  static async start(binary, env, { readyMs = 60_000 } = {}) {
    const session = new KorvelSession();
    const child = spawn(binary, [], {
      env: { ...process.env, ...env },
      stdio: ["pipe", "pipe", "pipe"],
    });
    session.child = child;
    session.stderr = "";
    session.pending = new Map();
    session.nextId = 1;
    child.stderr.on("data", (c) => {
      session.stderr = (session.stderr + c).slice(-100_000);
    });
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        return;
      }
      const waiter = session.pending.get(message.id);
      if (waiter) {
        session.pending.delete(message.id);
        waiter(message);
      }
    });
    const deadline = Date.now() + readyMs;
    while (!session.stderr.includes("connected to")) {
      if (child.exitCode !== null || Date.now() > deadline) {
        child.kill("SIGKILL");
        throw new Error(`korvel-mcp did not read the description:\n${session.stderr}`);
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    await session.request("initialize", {
      protocolVersion: "2025-06-18",
      capabilities: {},
      clientInfo: { name: "request-check", version: "1" },
    });
    session.notify("notifications/initialized");
    return session;
  }

  notify(method, params = {}) {
    this.child.stdin.write(JSON.stringify({ jsonrpc: "2.0", method, params }) + "\n");
  }

  // The answer's result; throws on a JSON-RPC error or after timeoutMs.
  request(method, params, timeoutMs = 60_000) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new Error(`${method}: no answer within ${timeoutMs} ms`));
      }, timeoutMs);
      this.pending.set(id, (message) => {
        clearTimeout(timer);
        if (message.error) reject(new Error(`${method}: ${JSON.stringify(message.error)}`));
        else resolve(message.result);
      });
      this.child.stdin.write(JSON.stringify({ jsonrpc: "2.0", id, method, params }) + "\n");
    });
  }

  // A tool's result as {text, isError}.
  async callTool(name, args) {
    const result = await this.request("tools/call", { name, arguments: args });
    return { text: result.content?.[0]?.text ?? "", isError: result.isError === true };
  }

  close() {
    this.child.kill("SIGKILL");
  }
}

// The request as the tables show it: the request line, every header field
// but those the HTTP client sets on every request, then the body, bytes
// outside printable ASCII as \xNN. A multipart boundary, which is new each
// time, shows as BOUNDARY.
const CLIENT_HEADERS = new Set([
  "host",
  "accept",
  "accept-encoding",
  "user-agent",
  "content-length",
]);
export function requestText(record) {
  const lines = [`${record.method} ${record.target}`];
  for (const [name, value] of record.headers) {
    if (!CLIENT_HEADERS.has(name.toLowerCase())) lines.push(`${name}: ${value}`);
  }
  if (record.body.length > 0) {
    lines.push("");
    lines.push(
      [...record.body]
        .map((b) =>
          b >= 0x20 && b < 0x7f ? String.fromCharCode(b) : `\\x${b.toString(16).padStart(2, "0")}`,
        )
        .join(""),
    );
  }
  const text = lines.join("\n");
  const boundary = text.match(/boundary=([^\s;]+)/)?.[1];
  return boundary ? text.replaceAll(boundary, "BOUNDARY") : text;
}
