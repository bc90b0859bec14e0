// The MCP bundle and the registry entry. packaging/mcpb/pack.sh packs the
// built binary into a .mcpb; the bundle tool unpacks it and works out the
// command and environment a host runs from the manifest and what the person
// filled in, and that command serves a session. The manifest's settings and
// packaging/server.json's must be settings --help lists, with the secret
// ones marked secret. server.json is checked against the registry's schema
// when packaging/mcpb/install.sh could fetch it, and otherwise against the
// fields that schema requires.
// Exits 77 (skipped) when the bundle tool is not installed.
// Usage: node bundle.mjs <korvel-mcp> <its version>
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { pingSession, pingSettings, runSteps } from "./session.mjs";

const [binary, version] = process.argv.slice(2);
if (!binary || !version) {
  console.error("usage: node bundle.mjs <korvel-mcp> <its version>");
  process.exit(2);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const mcpbDir = path.join(root, "packaging/mcpb/node_modules/@anthropic-ai/mcpb");
if (!fs.existsSync(mcpbDir)) {
  console.log("SKIP: the bundle tool is not installed; run packaging/mcpb/install.sh");
  process.exit(77);
}
const mcpbCli = path.join(root, "packaging/mcpb/node_modules/.bin/mcpb");
const { getMcpConfigForManifest } = await import(pathToFileURL(path.join(mcpbDir, "dist/index.js")));
const work = fs.mkdtempSync(path.join(os.tmpdir(), "korvel-mcpb-"));
process.on("exit", () => fs.rmSync(work, { recursive: true, force: true }));

// --help's settings: name -> whether its line calls it a secret.
const settings = new Map();
for (const m of execFileSync(binary, ["--help"]).toString().matchAll(/^  (KORVEL_\w+) +(.*)$/gm)) {
  settings.set(m[1], m[2].includes("(secret)"));
}
assert.ok(settings.size > 0, "--help lists settings");
function checkSetting(name, secret, where) {
  assert.ok(settings.has(name), `${where}: ${name} is a setting --help lists`);
  assert.equal(secret, settings.get(name), `${where}: ${name} is marked secret exactly when it is one`);
}

const steps = [];
const step = (name, run) => steps.push({ name, run });
let unpacked;
let manifest;

step("pack.sh packs a bundle the bundle tool unpacks, of the binary's version", () => {
  const bundle = execFileSync(path.join(root, "packaging/mcpb/pack.sh"), [binary, work], { stdio: ["ignore", "pipe", "pipe"] })
    .toString()
    .trim();
  assert.equal(path.basename(bundle), `korvel-mcp-${version}.mcpb`);
  unpacked = path.join(work, "unpacked");
  execFileSync(mcpbCli, ["unpack", bundle, unpacked], { stdio: "ignore" });
  manifest = JSON.parse(fs.readFileSync(path.join(unpacked, "manifest.json"), "utf8"));
  assert.equal(manifest.version, version);
  fs.accessSync(path.join(unpacked, manifest.server.entry_point), fs.constants.X_OK);
});

step("every setting of the manifest is a setting, fed from its own field, secrets sensitive", () => {
  const used = new Set();
  for (const [name, value] of Object.entries(manifest.server.mcp_config.env)) {
    const field = /^\$\{user_config\.(\w+)\}$/.exec(value)?.[1];
    assert.ok(field && manifest.user_config[field], `${name} comes from a user_config field: ${value}`);
    assert.ok(!used.has(field), `${field} feeds one setting`);
    used.add(field);
    checkSetting(name, manifest.user_config[field].sensitive === true, "manifest");
  }
  assert.deepEqual([...used].sort(), Object.keys(manifest.user_config).sort(), "every field feeds a setting");
  for (const name of ["KORVEL_API_URL", "KORVEL_SPEC_URL", "KORVEL_API_TOKEN", "KORVEL_TOOLS"]) {
    assert.ok(name in manifest.server.mcp_config.env, `the manifest offers ${name}`);
  }
});

// A host fills in what the person gave and the defaults of the rest; a
// field left at its default must not keep the server from starting.
step("the command a host runs from the manifest serves a session", async () => {
  const ping = pingSettings(work);
  const fieldOf = (name) => /\{user_config\.(\w+)\}/.exec(manifest.server.mcp_config.env[name])[1];
  const userConfig = Object.fromEntries(Object.entries(ping).map(([name, value]) => [fieldOf(name), value]));
  const config = await getMcpConfigForManifest({
    manifest,
    extensionPath: unpacked,
    systemDirs: { HOME: os.homedir() },
    userConfig,
    pathSeparator: "/",
  });
  for (const [name, value] of Object.entries(config.env)) {
    assert.doesNotMatch(value, /\$\{/, `${name} is filled in`);
  }
  const p = await pingSession(config.command, config.args, { env: { PATH: process.env.PATH, ...config.env } }, version);
  p.child.stdin.end();
  assert.equal((await p.exited).code, 0, p.stderr());
});

const serverJson = JSON.parse(fs.readFileSync(path.join(root, "packaging/server.json"), "utf8"));

step("server.json meets the registry's schema, or without a copy of it the fields it requires", async () => {
  const schemaFile = path.join(root, "packaging/.cache/server.schema.json");
  const ajvDir = ["tests/validator", "tests/corpus"]
    .map((d) => path.join(root, d, "node_modules"))
    .find((d) => fs.existsSync(path.join(d, "ajv")));
  if (fs.existsSync(schemaFile) && ajvDir) {
    const require = createRequire(path.join(ajvDir, "index.js"));
    const Ajv = require("ajv");
    const addFormats = require("ajv-formats");
    const ajv = new Ajv({ allErrors: true, strict: false });
    addFormats(ajv);
    const validate = ajv.compile(JSON.parse(fs.readFileSync(schemaFile, "utf8")));
    assert.ok(validate(serverJson), JSON.stringify(validate.errors, null, 2));
    return;
  }
  console.log(
    `note: ${fs.existsSync(schemaFile) ? "Ajv is not installed" : "the registry's schema could not be fetched"};` +
      " checking the fields it requires",
  );
  assert.match(serverJson.$schema, /^https:\/\/static\.modelcontextprotocol\.io\/schemas\/[\d-]+\/server\.schema\.json$/);
  assert.match(serverJson.name, /^[a-zA-Z0-9.-]+\/[a-zA-Z0-9._-]+$/);
  assert.ok(serverJson.name.length >= 3 && serverJson.name.length <= 200, "name length");
  assert.ok(serverJson.description.length >= 1 && serverJson.description.length <= 100, "description length");
  for (const pkg of serverJson.packages) {
    for (const field of ["registryType", "identifier", "transport"]) assert.ok(pkg[field], `package ${field}`);
    assert.equal(pkg.transport.type, "stdio");
    assert.notEqual(pkg.version, "latest");
    for (const v of pkg.environmentVariables) assert.equal(typeof v.name, "string", "variable name");
  }
});

step("server.json names this version, the npm package and only real settings", () => {
  assert.equal(serverJson.version, version, "server.json follows the project's version");
  const [npm] = serverJson.packages.filter((p) => p.registryType === "npm");
  assert.deepEqual({ identifier: npm.identifier, version: npm.version }, { identifier: "korvel-mcp", version });
  for (const v of npm.environmentVariables) checkSetting(v.name, v.isSecret === true, "server.json");
});

await runSteps(steps);
