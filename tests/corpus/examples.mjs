// Checks that the example arguments describeOperation shows are valid for the
// operation's own input schema, as a client that validates arguments (Ajv,
// with its formats) sees them: each operation of each document is loaded
// through korvel-inspect --examples and its example validated against its
// stored input schema. Patterns are read as regular expressions without
// Unicode mode, as most published documents write them.
// Usage: node examples.mjs INSPECT CORPUS_DIR [--report] [DOCUMENT...]
// DOCUMENTs are paths below CORPUS_DIR/docs (all documents when none is
// given; the whole corpus takes minutes). Prints each invalid example (the
// first few per document) and a count; --report exits 0 whatever it is.
// Exits 1 on an invalid example or a DOCUMENT not in the corpus, 77
// (skipped) when the corpus or Ajv is not installed, 2 on a usage error.
import path from "node:path";

import {
  corpusArguments,
  documents,
  inspectTools,
  loadAjv,
  requireDocuments,
} from "./corpus_args.mjs";

const SHOWN = 5;

const { inspect, docsDir, rest: wanted, flags } = corpusArguments(
  "node examples.mjs INSPECT CORPUS_DIR [--report] [DOCUMENT...]",
);
const { Ajv2020, addFormats } = await loadAjv();
requireDocuments(docsDir, wanted);

function toolsOf(file) {
  return inspectTools(inspect, "--examples", file);
}

function validator() {
  const ajv = new Ajv2020({ strict: false, logger: false, unicodeRegExp: false });
  addFormats(ajv);
  return ajv;
}

// Why example is not valid for schema, or null; schemas Ajv cannot compile
// give undefined (they are the schema check's to report).
function fault(ajv, schema, example) {
  let validate;
  try {
    validate = ajv.compile(schema);
  } catch {
    return undefined;
  }
  if (validate(example)) return null;
  return validate.errors
    .slice(0, 3)
    .map((e) => `${e.instancePath || "/"} ${e.message}`)
    .join("; ");
}

const totals = { documents: 0, examples: 0, invalid: 0, uncompiled: 0 };
for (const name of wanted.length ? wanted : documents(docsDir)) {
  const invalid = [];
  // The schemas have no "$id", so one document's share an instance safely.
  const ajv = validator();
  for (const tool of toolsOf(path.join(docsDir, name))) {
    const why = fault(ajv, tool.input_schema, tool.example);
    if (why === undefined) ++totals.uncompiled;
    else ++totals.examples;
    if (why) invalid.push(`${tool.name}: ${why}: ${JSON.stringify(tool.example).slice(0, 200)}`);
  }
  ++totals.documents;
  totals.invalid += invalid.length;
  if (!invalid.length) continue;
  console.log(`${name}: ${invalid.length} examples are invalid`);
  for (const line of invalid.slice(0, SHOWN)) console.log(`  ${line}`);
  if (invalid.length > SHOWN) console.log(`  ... and ${invalid.length - SHOWN} more`);
}
console.log(
  `examples: ${totals.documents} documents, ${totals.examples} examples checked, ` +
    `${totals.invalid} invalid; ${totals.uncompiled} schemas Ajv cannot compile`,
);
process.exit(totals.invalid && !flags.has("--report") ? 1 : 0);
