// What the corpus checks share: their command line (INSPECT CORPUS_DIR, more
// arguments, --flags) and the list of the corpus's documents.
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
