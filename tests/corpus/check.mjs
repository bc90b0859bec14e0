// Checks korvel-mcp's tools against real published API descriptions: every
// JSON document under CORPUS_DIR/docs is loaded through korvel-inspect (the
// server's own loader) and each operation it yields is compared with the
// document itself:
//   body    an operation with a request body keeps it: the body's top-level
//           properties are arguments, a body that is not an object is one
//           whole-body argument, and so is one that names no properties
//           (oneOf, a free-form object). A body with properties that the
//           loader cannot flatten, held whole in that argument, passes but
//           is counted, as are bodies in media types it does not send;
//   schema  the stored input schema is valid JSON Schema 2020-12 (Ajv's
//           meta-schema check), every "$ref" in it resolves inside it, Ajv
//           compiles it, as a client that validates arguments does, and it
//           has no allOf, anyOf or oneOf at its top level (some model APIs
//           refuse such a tool); with --inline-refs, the schemas are those
//           of KORVEL_SCHEMA_REFS=inline and must hold no "$ref" and no
//           "definitions";
//   types   Swagger 2.0 only: each path, query and form parameter's type is
//           the type of its argument.
// Documents listed in known_failures.txt beside this script have their
// faults printed without failing the check; one that passes fails it, so
// that its line goes.
// Usage: node check.mjs INSPECT CORPUS_DIR [--swagger] [--report] [--inline-refs]
// --swagger checks Swagger 2.0 documents' bodies and types too (without it
// they get the schema check alone); --report prints the counts by document
// and exits 0 whatever they are. Exits 1 on a failure, 77 (skipped) when the
// corpus or Ajv is not installed, 2 on a usage error.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { SKIP, corpusArguments, documents } from "./corpus_args.mjs";

const METHODS = ["get", "post", "put", "patch", "delete"];
// Failures printed per document and check; the counts include them all.
const SHOWN = 5;

const { inspect, docsDir, flags } = corpusArguments(
  "node check.mjs INSPECT CORPUS_DIR [--swagger] [--report]",
);
let Ajv2020;
try {
  Ajv2020 = (await import("ajv/dist/2020.js")).default;
} catch {
  console.log("skipped: Ajv is not installed; tests/corpus/fetch.sh installs it");
  process.exit(SKIP);
}
const ajv = new Ajv2020({ strict: false, logger: false, validateFormats: false });

// ---- the document side ----------------------------------------------------

// The node a local reference ("#/a/b~1c") names in doc, or undefined.
function pointer(doc, ref) {
  if (typeof ref !== "string" || !ref.startsWith("#")) return undefined;
  let node = doc;
  for (const raw of ref.slice(1).split("/").slice(1)) {
    const token = decodeURIComponent(raw).replaceAll("~1", "/").replaceAll("~0", "~");
    if (node === null || typeof node !== "object" || !(token in node)) return undefined;
    node = node[token];
  }
  return node;
}

// node with its "$ref"s followed (at most 32 hops; a cycle gives undefined).
function deref(doc, node) {
  for (let hops = 0; node && typeof node === "object" && "$ref" in node; ++hops) {
    if (hops === 32) return undefined;
    node = pointer(doc, node.$ref);
  }
  return node;
}

// What a body schema gives the tool: "whole" for a schema that declares a
// type other than object (properties beside it or not) or items without a
// type, "properties" with the names of its top-level properties (its own and
// its allOf members'), "opaque" for one that names no property (oneOf, anyOf,
// a free-form object), "none" for no schema.
function bodyShape(doc, schema, depth = 0) {
  schema = deref(doc, schema);
  if (schema === undefined || schema === null || depth > 16) return { kind: "none" };
  if (typeof schema !== "object") return { kind: "opaque" };
  const type = schema.type;
  const types = Array.isArray(type) ? type : type === undefined ? [] : [type];
  if (types.length ? !types.includes("object") : "items" in schema) return { kind: "whole" };
  const names = new Set(Object.keys(schema.properties ?? {}));
  for (const member of schema.allOf ?? []) {
    const shape = bodyShape(doc, member, depth + 1);
    for (const name of shape.names ?? []) names.add(name);
  }
  if (names.size) return { kind: "properties", names: [...names] };
  return { kind: Object.keys(schema).length ? "opaque" : "none" };
}

// The rank of a media type the server can send (lower is preferred), or -1.
function rank(mediaType) {
  const e = mediaType.split(";")[0].trim().toLowerCase();
  if (e === "application/json") return mediaType === "application/json" ? 0 : 1;
  if (e.startsWith("application/") && e.endsWith("+json")) return 1;
  if (e === "*/*" || e === "application/*") return 2;
  if (e === "application/x-www-form-urlencoded") return 3;
  if (e === "multipart/form-data") return 4;
  return -1;
}

// The parameters of an operation, path item's first, references followed.
function parameters(doc, item, op) {
  return [...(item.parameters ?? []), ...(op.parameters ?? [])]
    .map((p) => deref(doc, p))
    .filter((p) => p && typeof p === "object");
}

// The request body of an operation as the document declares it: null when it
// has none, else {mediaTypes, shape} (mediaTypes empty: none can be sent).
function declaredBody(doc, item, op) {
  if (doc.swagger !== undefined) {
    const params = parameters(doc, item, op);
    const consumes = op.consumes ?? doc.consumes ?? [];
    const sendable = consumes.filter((t) => rank(t) >= 0);
    const body = params.find((p) => p.in === "body");
    const form = params.filter((p) => p.in === "formData").map((p) => p.name);
    if (!body && !form.length) return null;
    if (consumes.length && !sendable.length) {
      return { mediaTypes: [], declared: consumes, shape: { kind: "none" } };
    }
    if (body) {
      return { mediaTypes: [sendable[0] ?? "application/json"], shape: bodyShape(doc, body.schema) };
    }
    const multipart = sendable.some((t) => rank(t) === 4) && !sendable.some((t) => rank(t) === 3);
    return {
      mediaTypes: [multipart ? "multipart/form-data" : "application/x-www-form-urlencoded"],
      shape: { kind: "properties", names: form },
    };
  }
  const body = deref(doc, op.requestBody);
  const content = body?.content;
  if (!content || typeof content !== "object" || !Object.keys(content).length) return null;
  const types = Object.keys(content);
  const sendable = types.filter((t) => rank(t) >= 0).sort((a, b) => rank(a) - rank(b));
  if (!sendable.length) return { mediaTypes: [], declared: types, shape: { kind: "none" } };
  return { mediaTypes: sendable, shape: bodyShape(doc, content[sendable[0]]?.schema) };
}

// ---- the checks ------------------------------------------------------------

// How the tool holds the declared body: null when as the check expects,
// {whole: why} when the body stands whole in its whole-body argument instead
// of giving arguments (a body the loader cannot flatten, such as an allOf
// with a member that only lists required names: the agent still sees every
// property, inside that argument), {lost: why} when the tool has no trace
// of it.
function bodyHolding(body, tool) {
  const props = tool.input_schema.properties ?? {};
  const shape = body.shape;
  const heldWhole = tool.body.whole_argument && tool.body.whole_argument in props;
  let why = null;
  if (shape.kind === "properties") {
    const missing = shape.names.filter((n) => !(n in props));
    if (missing.length) why = `body properties not arguments: ${missing.join(", ")}`;
  } else if (shape.kind === "whole") {
    const whole = tool.body.whole_argument;
    if (!whole || !(whole in props)) why = "non-object body has no whole-body argument";
  } else if (shape.kind === "opaque") {
    if (!heldWhole) why = "body schema dropped";
    return why && { lost: why };
  }
  if (!why) return null;
  return heldWhole ? { whole: why } : { lost: why };
}

// Local references of schema that do not resolve inside it.
function danglingRefs(schema) {
  const out = [];
  const walk = (node) => {
    if (Array.isArray(node)) return node.forEach(walk);
    if (!node || typeof node !== "object") return;
    for (const [key, value] of Object.entries(node)) {
      if (key === "$ref" && typeof value === "string") {
        if (pointer(schema, value) === undefined) out.push(value);
      } else {
        walk(value);
      }
    }
  };
  walk(schema);
  return out;
}

// Whether node holds what makes a schema that passed the checks above fail
// to compile in Ajv: a "pattern" (or "patternProperties" name) that is no
// regular expression in Unicode mode, or "nullable". Compiling every schema
// would take minutes; this finds the few worth compiling.
function mayNotCompile(node) {
  if (Array.isArray(node)) return node.some(mayNotCompile);
  if (!node || typeof node !== "object") return false;
  if ("nullable" in node) return true;
  const patterns = [node.pattern, ...Object.keys(node.patternProperties ?? {})];
  for (const p of patterns) {
    if (typeof p !== "string") continue;
    try {
      new RegExp(p, "u");
    } catch {
      return true;
    }
  }
  return Object.values(node).some(mayNotCompile);
}

// Whether schema holds a reference (a "$ref" member that is a string; a
// property named "$ref" is none).
function hasRef(node) {
  if (Array.isArray(node)) return node.some(hasRef);
  if (!node || typeof node !== "object") return false;
  if (typeof node.$ref === "string") return true;
  return Object.values(node).some(hasRef);
}

// Schemas with a composition keyword at the top level, and with references,
// by the run's end; the first must stay at 0.
const composition = { top: 0, withRefs: 0 };

// Why the input schema is no valid 2020-12 schema, or null.
function schemaFault(schema) {
  const top = ["allOf", "anyOf", "oneOf"].filter((k) => k in schema);
  if (top.length) {
    ++composition.top;
    return `${top.join(", ")} at the top level`;
  }
  if (hasRef(schema) || "definitions" in schema) {
    ++composition.withRefs;
    if (flags.has("--inline-refs")) return "references left with --inline-refs";
  }
  if (!ajv.validateSchema(schema)) {
    return ajv.errors
      .slice(0, 3)
      .map((e) => `${e.instancePath || "/"} ${e.message}`)
      .join("; ");
  }
  const dangling = danglingRefs(schema);
  if (dangling.length) return `unresolved $ref ${[...new Set(dangling)].join(", ")}`;
  if (mayNotCompile(schema)) {
    try {
      ajv.compile(schema);
    } catch (e) {
      return `Ajv cannot compile it: ${e.message}`;
    }
  }
  return null;
}

// The type a Swagger 2.0 parameter's argument must have ("file" is sent as
// a string), or undefined when the parameter has no type.
function swaggerType(param) {
  return param.type === "file" ? "string" : param.type;
}

// Swagger 2.0 parameters whose argument has another type than declared.
function typeFaults(doc, item, op, tool) {
  const props = tool.input_schema.properties ?? {};
  const out = [];
  for (const p of parameters(doc, item, op)) {
    if (!["path", "query", "formData"].includes(p.in) || swaggerType(p) === undefined) continue;
    const prop = props[p.name];
    if (!prop) {
      out.push(`${p.in} parameter ${p.name} is not an argument`);
      continue;
    }
    const got = [prop.type].flat();
    if (!got.includes(swaggerType(p))) out.push(`${p.name}: ${p.type} became ${prop.type}`);
    if (p.type === "array" && p.items?.type && ![prop.items?.type].flat().includes(p.items.type)) {
      out.push(`${p.name}: items ${p.items.type} became ${prop.items?.type}`);
    }
  }
  return out;
}

// ---- the run ---------------------------------------------------------------

// known_failures.txt: document name, a tab, why; "#" starts a comment line.
function knownFailures() {
  const file = new URL("known_failures.txt", import.meta.url);
  const known = new Map();
  for (const line of fs.readFileSync(file, "utf8").split("\n")) {
    if (!line.trim() || line.startsWith("#")) continue;
    const [name, why] = line.split("\t");
    known.set(name, why ?? "");
  }
  return known;
}
const known = knownFailures();

function inspectTools(file) {
  const inspectArgs = flags.has("--inline-refs") ? ["--inline-refs", file] : [file];
  const run = spawnSync(inspect, inspectArgs, { maxBuffer: 1 << 30, encoding: "utf8" });
  if (run.error) throw run.error;
  const lines = run.stdout.split("\n").filter(Boolean).map((l) => JSON.parse(l));
  if (run.status !== 0) return { error: lines[0]?.error ?? run.stderr.trim() };
  return { tools: new Map(lines.map((t) => [`${t.method.toLowerCase()} ${t.path}`, t])) };
}

const totals = { documents: 0, operations: 0, bodies: 0 };
for (const key of ["lost", "lostSwagger", "whole", "unsendable", "invalid", "types"]) {
  totals[key] = 0;
}
let failed = 0;
const skippedSwagger = [];

function report(name, label, faults) {
  if (!faults.length) return;
  console.log(`${name}: ${faults.length} ${label}`);
  for (const f of faults.slice(0, SHOWN)) console.log(`  ${f}`);
  if (faults.length > SHOWN) console.log(`  ... and ${faults.length - SHOWN} more`);
}

// The number of faults of one document that fail the check.
function checkDocument(file, name) {
  const doc = JSON.parse(fs.readFileSync(file, "utf8"));
  const swagger = doc.swagger !== undefined;
  const fullCheck = !swagger || flags.has("--swagger");
  if (!fullCheck) skippedSwagger.push(name);
  const loaded = inspectTools(file);
  ++totals.documents;
  if (loaded.error) {
    console.log(`${name}: does not load: ${loaded.error}`);
    return 1;
  }
  const faults = { lost: [], whole: [], unsendable: [], invalid: [], types: [] };
  for (const [p, item] of Object.entries(doc.paths ?? {})) {
    if (!item || typeof item !== "object") continue;
    for (const method of METHODS) {
      const op = item[method];
      if (!op || typeof op !== "object") continue;
      ++totals.operations;
      const where = `${method.toUpperCase()} ${p}`;
      const tool = loaded.tools.get(`${method} ${p}`);
      if (!tool) {
        faults.lost.push(`${where}: no tool`);
        continue;
      }
      const schemaWhy = schemaFault(tool.input_schema);
      if (schemaWhy) faults.invalid.push(`${where} (${tool.name}): ${schemaWhy}`);
      if (!fullCheck) continue;
      const body = declaredBody(doc, item, op);
      if (body) ++totals.bodies;
      if (body && !body.mediaTypes.length) {
        faults.unsendable.push(`${where}: ${body.declared.join(", ")}`);
      } else if (body) {
        const held = bodyHolding(body, tool);
        const line = `${where} (${tool.name}, ${body.mediaTypes[0]}): ${held?.lost ?? held?.whole}`;
        if (held?.lost) faults.lost.push(line);
        if (held?.lost && swagger) ++totals.lostSwagger;
        if (held?.whole) faults.whole.push(line);
      }
      if (swagger) {
        const wrong = typeFaults(doc, item, op, tool);
        if (wrong.length) faults.types.push(`${where}: ${wrong.join("; ")}`);
      }
    }
  }
  report(name, "operations lose their body", faults.lost);
  report(name, "input schemas are invalid", faults.invalid);
  report(name, "operations have parameters of another type", faults.types);
  if (flags.has("--report")) {
    report(name, "bodies with properties are held whole", faults.whole);
    report(name, "bodies have no media type it sends", faults.unsendable);
  }
  for (const key of Object.keys(faults)) totals[key] += faults[key].length;
  return faults.lost.length + faults.invalid.length + faults.types.length;
}

const started = Date.now();
for (const name of documents(docsDir)) {
  const file = path.join(docsDir, name);
  const faults = checkDocument(file, name);
  if (!known.has(name)) {
    failed += faults;
  } else if (faults) {
    console.log(`  (known failure: ${known.get(name)})`);
  } else {
    console.log(`${name}: passes now; remove its line from known_failures.txt`);
    ++failed;
  }
}
if (skippedSwagger.length) {
  console.log(
    `Swagger 2.0 documents get the schema check only, until the loader reads ` +
      `Swagger 2.0 and the test passes --swagger: ${skippedSwagger.join(", ")}`,
  );
}
console.log(
  `corpus: ${totals.documents} documents, ${totals.operations} operations, ` +
    `${totals.bodies} with a request body; lost bodies: ${totals.lost} ` +
    `(${totals.lostSwagger} of them Swagger 2.0); ` +
    `invalid input schemas: ${totals.invalid}; wrong parameter types: ${totals.types}; ` +
    `bodies with properties held whole: ${totals.whole}; bodies in media types not sent: ` +
    `${totals.unsendable}; schemas with top-level allOf/anyOf/oneOf: ${composition.top}, ` +
    `with references: ${composition.withRefs} ` +
    `(${((Date.now() - started) / 1000).toFixed(1)} s)`,
);
process.exit(failed && !flags.has("--report") ? 1 : 0);
