// What the corpus checks share: their command line (INSPECT CORPUS_DIR, more
// arguments, --flags), the list of the corpus's documents, Ajv, and the
// tools korvel-inspect prints for a document.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

// The exit code that tells ctest a check was skipped.
export const SKIP = 77;

// The command line: {inspect, docsDir, rest, flags}. Exits 2 printing usage
// when INSPECT or CORPUS_DIR is missing, and SKIP when the corpus has not
// been fetched.
export function corpusArguments(usage) {
  const argv = process.argv.slice(2);
  const flags = new Set(argv.filter((a) => a.startsWith("--")));
  const [inspect, corpus, ...rest] = argv.filter((a) => !a.startsWith("--"));
  if (!inspect || !corpus) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  const docsDir = path.join(corpus, "docs");
  if (!fs.existsSync(docsDir)) {
    console.log(`skipped: no corpus at ${docsDir}; tests/corpus/fetch.sh fetches it`);
    process.exit(SKIP);
  }
  return { inspect, docsDir, rest, flags };
}

// The JSON documents below dir, as paths relative to it, in byte order.
export function documents(dir) {
  return fs
    .readdirSync(dir, { recursive: true })
    .filter((f) => f.endsWith(".json"))
    .sort();
}

// Ajv for JSON Schema 2020-12 and its formats package: {Ajv2020,
// addFormats}. Exits SKIP when they are not installed.
export async function loadAjv() {
  try {
    return {
      Ajv2020: (await import("ajv/dist/2020.js")).default,
      addFormats: (await import("ajv-formats")).default,
    };
  } catch {
    console.log("skipped: Ajv or ajv-formats is not installed; tests/corpus/fetch.sh installs them");
    process.exit(SKIP);
  }
}

// Exits 1 naming the documents of wanted that are not below docsDir.
export function requireDocuments(docsDir, wanted) {
  const missing = wanted.filter((name) => !fs.existsSync(path.join(docsDir, name)));
  if (missing.length) {
    console.log(`not in the corpus: ${missing.join(", ")}`);
    process.exit(1);
  }
}

// The tools `inspect MODE file` prints, one JSON object a line; none when
// it fails on the document.
export function inspectTools(inspect, mode, file) {
  const run = spawnSync(inspect, [mode, file], { maxBuffer: 1 << 30, encoding: "utf8" });
  if (run.error) throw run.error;
  if (run.status !== 0) return [];
  return run.stdout
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l));
}
