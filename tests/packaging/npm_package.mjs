// The npm package as an MCP host uses it: packaging/npm/pack.sh packs the
// built binary, the tarball is installed into a temporary prefix, and
// sessions of raw JSON lines run through the installed launcher and through
// `npx -y ./<tarball>`. The launcher must hand the binary its arguments,
// environment (KORVEL_TOOLS shows in tools/list) and standard streams, pass
// on its exit code and signals, and on another platform say what to do.
// Usage: node npm_package.mjs <korvel-mcp> <its version>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { pingSession, pingSettings, runSteps, start, until } from "./session.mjs";

const [binary, version] = process.argv.slice(2);
if (!binary || !version) {
  console.error("usage: node npm_package.mjs <korvel-mcp> <its version>");
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "korvel-npm-"));
process.on("exit", () => fs.rmSync(work, { recursive: true, force: true }));

// npm keeps its cache and settings inside the work directory, and needs no
// network: the package has no dependencies.
const env = {
  ...process.env,
  npm_config_cache: path.join(work, "cache"),
  npm_config_userconfig: path.join(work, "npmrc"),
  npm_config_offline: "true",
  npm_config_audit: "false",
  npm_config_fund: "false",
  npm_config_update_notifier: "false",
};

const sessionEnv = { ...env, ...pingSettings(work) };
const session = (file, args, options) => pingSession(file, args, options, version);

const steps = [];
const step = (name, run) => steps.push({ name, run });
let tarball;
let launcher;

step("pack.sh packs the binary under the package's name and version", () => {
  tarball = execFileSync(path.join(root, "packaging/npm/pack.sh"), [binary, work], { env }).toString().trim();
  assert.equal(path.basename(tarball), `korvel-mcp-${version}.tgz`);
  const listing = execFileSync("tar", ["-tvzf", tarball]).toString();
  for (const f of ["package/package.json", "package/bin/korvel-mcp.js", "package/dist/linux-x64/korvel-mcp"]) {
    assert.match(listing, new RegExp(`^-rw[x-].* ${f}$`, "m"), `${f} in the tarball`);
  }
  assert.match(listing, /^-rwx.* package\/dist\/linux-x64\/korvel-mcp$/m, "the binary is executable");
  const renamed = execFileSync(path.join(root, "packaging/npm/pack.sh"), [binary, path.join(work, "renamed")], {
    env: { ...env, KORVEL_NPM_NAME: "@example/korvel" },
  });
  assert.equal(path.basename(renamed.toString().trim()), `example-korvel-${version}.tgz`);
});

step("installed into a prefix, it serves a session", async () => {
  const prefix = path.join(work, "prefix");
  execFileSync("npm", ["install", "--global", "--prefix", prefix, tarball], { env, stdio: "ignore" });
  launcher = path.join(prefix, "bin/korvel-mcp");
  const p = await session(launcher, [], { env: sessionEnv });
  p.child.stdin.end();
  assert.deepEqual(await p.exited, { code: 0, signal: null }, p.stderr());
});

step("npx -y ./<tarball> serves a session", async () => {
  const p = await session("npx", ["-y", `./${path.basename(tarball)}`], { env: sessionEnv, cwd: work });
  p.child.stdin.end();
  assert.equal((await p.exited).code, 0);
});

step("arguments go to the binary and its exit code comes back", async () => {
  const run = async (args) => {
    const p = start("npx", ["-y", `./${path.basename(tarball)}`, ...args], { env, cwd: work });
    p.child.stdin.end();
    const { code } = await p.exited;
    return { code, stdout: p.lines.join("\n"), stderr: p.stderr() };
  };
  assert.deepEqual(await run(["--version"]), { code: 0, stdout: `korvel-mcp ${version}`, stderr: "" });
  const bad = await run(["--no-such-option"]);
  assert.equal(bad.code, 2);
  assert.match(bad.stderr, /^korvel-mcp: unknown option "--no-such-option"\n/);
});

// The binary's pid: the launcher's only child.
function childOf(pid) {
  const children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/);
  assert.equal(children.length, 1, `one child of ${pid}: ${children}`);
  return Number(children[0]);
}
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

step("SIGTERM to the launcher reaches the binary, which ends it", async () => {
  const p = await session(launcher, [], { env: sessionEnv });
  const server = childOf(p.child.pid);
  p.child.kill("SIGTERM");
  // The binary stops on SIGTERM with status 1; the launcher ends the same.
  assert.equal((await p.exited).code, 1);
  await until("the binary to end", () => !alive(server), 5_000);
});

step("the binary killed by a signal kills the launcher by the same", async () => {
  const p = await session(launcher, [], { env: sessionEnv });
  process.kill(childOf(p.child.pid), "SIGKILL");
  const { code, signal } = await p.exited;
  assert.deepEqual({ code, signal }, { code: null, signal: "SIGKILL" });
});

step("on another platform it names the ones it has and how to build", async () => {
  const preload = path.join(work, "darwin.cjs");
  fs.writeFileSync(
    preload,
    'Object.defineProperty(process, "platform", { value: "darwin" });\n' +
      'Object.defineProperty(process, "arch", { value: "arm64" });\n',
  );
  const script = fs.realpathSync(launcher);
  const p = start(process.execPath, ["--require", preload, script, "--version"], { env });
  p.child.stdin.end();
  const { code } = await p.exited;
  const stderr = p.stderr();
  assert.equal(code, 1);
  assert.deepEqual(p.lines, [], "nothing on standard output");
  assert.match(stderr, /binary for linux-x64 only, not for darwin-arm64/);
  assert.match(stderr, /cmake -S \. -B build/);
});

await runSteps(steps);
