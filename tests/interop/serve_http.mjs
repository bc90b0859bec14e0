// Starts `korvel-mcp --http` on a free loopback port (or on address) for
// the interop scripts: resolves to {child, url} once its log says where it
// serves (the URL of /mcp) and how the first read of the description went,
// and rejects when it exits first. It serves while it reads the
// description; waiting for that keeps the tools the scripts list the same
// every run.
import { spawn } from "node:child_process";

export async function startHttpServer(binary, env, address = "127.0.0.1:0") {
  const child = spawn(binary, ["--http", address], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  const url = await new Promise((resolve, reject) => {
    let log = "";
    child.stderr.on("data", (chunk) => {
      log += chunk;
      const m = log.match(/serving MCP over HTTP at (http:\/\/\S+\/mcp)/);
      if (m && /; loaded \d+ tools|not reachable at/.test(log)) resolve(m[1]);
    });
    child.on("exit", (code) => reject(new Error(`korvel-mcp --http exited (${code}): ${log}`)));
  });
  return { child, url };
}
