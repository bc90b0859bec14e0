// Checks the input schemas native tools list, as the strictest clients and
// model APIs read them: each operation of each document is loaded through
// korvel-inspect --native and its schema compiled by Ajv in strict mode with
// its formats (an unknown keyword or format, a keyword its type does not
// take, a required name no property declares, a pattern that is no regular
// expression in Unicode mode all fail), and every argument name must match
// ^[a-zA-Z0-9_.-]{1,64}$.
// Usage: node native.mjs INSPECT CORPUS_DIR [--report] [--inline-refs]
//        [DOCUMENT...]
// DOCUMENTs are paths below CORPUS_DIR/docs (all documents when none is
// given; the whole corpus takes minutes). --inline-refs checks the schemas
// of KORVEL_SCHEMA_REFS=inline. Prints, per document, the schemas refused
// (the first few) and the names that do not match, then the counts;
// --report exits 0 whatever they are. Exits 1 on a fault or a DOCUMENT not
// in the corpus, 77 (skipped) when the corpus or Ajv is not installed, 2 on
// a usage error.
import path from "node:path";

import {
  corpusArguments,
  documents,
  inspectTools,
  loadAjv,
  requireDocuments,
} from "./corpus_args.mjs";

const SHOWN = 5;
const ARGUMENT_NAME = /^[a-zA-Z0-9_.-]{1,64}$/;

const { inspect, docsDir, rest: wanted, flags } = corpusArguments(
  "node native.mjs INSPECT CORPUS_DIR [--report] [--inline-refs] [DOCUMENT...]",
);
const { Ajv2020, addFormats } = await loadAjv();
requireDocuments(docsDir, wanted);

function nativeTools(file) {
  return inspectTools(inspect, flags.has("--inline-refs") ? "--native-inline" : "--native", file);
}

// Why strict Ajv refuses schema, or null. Each schema gets an instance of
// its own: a refused compile can leave half of a schema behind.
function refusal(schema) {
  const ajv = new Ajv2020({ strict: true, logger: false });
  addFormats(ajv);
  try {
    ajv.compile(schema);
    return null;
  } catch (e) {
    return e.message;
  }
}

function report(name, label, faults) {
  if (!faults.length) return;
  console.log(`${name}: ${faults.length} ${label}`);
  for (const f of faults.slice(0, SHOWN)) console.log(`  ${f}`);
  if (faults.length > SHOWN) console.log(`  ... and ${faults.length - SHOWN} more`);
}

const totals = { documents: 0, tools: 0, refused: 0, names: 0 };
const started = Date.now();
for (const name of wanted.length ? wanted : documents(docsDir)) {
  const refused = [];
  const names = [];
  const tools = nativeTools(path.join(docsDir, name));
  for (const tool of tools) {
    const why = refusal(tool.input_schema);
    if (why) refused.push(`${tool.name}: ${why}`);
    for (const arg of Object.keys(tool.input_schema.properties ?? {})) {
      if (!ARGUMENT_NAME.test(arg)) names.push(`${tool.name}: ${JSON.stringify(arg)}`);
    }
  }
  report(name, `of ${tools.length} native tool schemas refused by strict Ajv`, refused);
  report(name, "argument names outside [a-zA-Z0-9_.-]{1,64}", names);
  ++totals.documents;
  totals.tools += tools.length;
  totals.refused += refused.length;
  totals.names += names.length;
}
console.log(
  `native tools: ${totals.documents} documents, ${totals.tools} tools; refused by strict Ajv: ` +
    `${totals.refused}; argument names outside the pattern: ${totals.names} ` +
    `(${((Date.now() - started) / 1000).toFixed(1)} s)`,
);
process.exit((totals.refused || totals.names) && !flags.has("--report") ? 1 : 0);
