#!/usr/bin/env node
// Runs the korvel-mcp binary packed beside this script with this process's
// arguments, environment and standard streams, and ends as it ends: with its
// exit code, or killed by the same signal. Signals sent to this process go on
// to the binary. On a platform the package holds no binary for, says which it
// has and how to build from source. Node's standard library only.
"use strict";

const { spawn } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const tty = require("node:tty");

// Platforms (process.platform-process.arch) the package has a binary for.
const PLATFORMS = ["linux-x64"];

const platform = `${process.platform}-${process.arch}`;
if (!PLATFORMS.includes(platform)) {
  process.stderr.write(
    `korvel-mcp: this package holds a binary for ${PLATFORMS.join(", ")} only, ` +
      `not for ${platform}.\n` +
      "Build it from source (a C++23 compiler, CMake, libcurl, Boost.JSON, yaml-cpp, OpenSSL):\n" +
      "  git clone <the korvel-mcp repository> && cd korvel-mcp\n" +
      "  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF && cmake --build build\n" +
      'and point your MCP client\'s "command" at build/korvel-mcp.\n',
  );
  process.exit(1);
}

const binary = path.join(__dirname, "..", "dist", platform, "korvel-mcp");
try {
  fs.accessSync(binary, fs.constants.X_OK);
} catch {
  // A package manager that dropped the mode bit: put it back when allowed.
  try {
    fs.chmodSync(binary, 0o755);
  } catch {}
}

const child = spawn(binary, process.argv.slice(2), { stdio: "inherit" });

// The binary handles these itself (an HTTP server drains its calls first),
// so this process passes them on and waits for it to end. A terminal sends
// its Ctrl-C and Ctrl-\ to the binary as well, being in the same process
// group; passing those on too would make one keypress two signals, and a
// second signal cuts the HTTP server's grace period short.
// (tty.isatty, not process.stdin: opening process.stdin would make the pipe
// the binary reads from non-blocking.)
const fromTerminal = tty.isatty(0) || tty.isatty(2);
const FORWARDED = ["SIGTERM", "SIGHUP", "SIGUSR1", "SIGUSR2"];
if (!fromTerminal) FORWARDED.push("SIGINT", "SIGQUIT");
for (const signal of FORWARDED) {
  process.on(signal, () => {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
  });
}
// Under a terminal, this process outlives a Ctrl-C until the binary ends.
if (fromTerminal) for (const signal of ["SIGINT", "SIGQUIT"]) process.on(signal, () => {});

child.on("error", (err) => {
  process.stderr.write(`korvel-mcp: cannot run ${binary}: ${err.message}\n`);
  process.exit(1);
});

child.on("exit", (code, signal) => {
  if (signal) {
    // End by the same signal, so the caller sees what the binary saw.
    process.removeAllListeners(signal);
    process.kill(process.pid, signal);
    // A signal whose default action is not to end the process.
    setTimeout(() => process.exit(128 + (os.constants.signals[signal] ?? 0)), 100);
    return;
  }
  process.exit(code ?? 1);
});
