// The request each rule of the wire makes, checked twice: against the exact
// request in the table below, and by Prism, which reads the same
// description and says whether the request is valid for it. The table holds
// one row per rule (an operation of rules.yaml or rules-swagger2.yaml):
// the arguments given to callOperation, the request korvel-mcp sends (the
// request line, the fields it adds for parameters and the body's type, the
// body) and Prism's verdict. Where Prism itself is wrong, the row says why
// and expects the verdict Prism gives, so that the row is revisited when
// Prism changes; the exact request is then the only check.
// Usage: node rules.mjs <path of korvel-mcp> [--print]
// --print shows every request as sent. Exits 1 when a row fails, 77
// (skipped) when Prism is not installed (install.sh installs it).
import path from "node:path";
import { fileURLToPath } from "node:url";
import {
  KorvelSession,
  PrismServer,
  RecordingProxy,
  SKIP,
  prismInstalled,
  requestText,
} from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

const OPENAPI_RULES = [
  {
    // Prism accepts the object unexploded (x,1,y,2) too: the exact request
    // is what checks the explode.
    rule: "header parameters: a number, a list and an exploded object, in style simple",
    op: "headerParams",
    args: { "X-Count": 3, "X-Tags": ["a", "b"], "X-Point": { x: 1, y: 2 } },
    request: "GET /header\nX-Count: 3\nX-Tags: a,b\nX-Point: x=1,y=2",
  },
  {
    // Prism reads no cookie parameter: it accepts a request without a
    // required one.
    rule: "cookie parameters in one Cookie field, values percent-encoded",
    op: "cookieParams",
    args: { session: "s 1;x", theme: "dark" },
    request: "GET /cookie\nCookie: session=s%201%3Bx; theme=dark",
  },
  {
    rule: "path parameter in style label",
    op: "labelPath",
    args: { id: 5 },
    request: "GET /label/.5",
  },
  {
    rule: "path parameter in style matrix",
    op: "matrixPath",
    args: { id: 5 },
    request: "GET /matrix/;id=5",
  },
  {
    rule: "path parameter list in style simple",
    op: "simplePathList",
    args: { ids: [1, 2, 3] },
    request: "GET /list/1,2,3",
    prism: "crashed",
    because: "Prism dies on a list or object path parameter (value.split is not a function)",
  },
  {
    // Prism accepts the object's members as pairs of their own, or no
    // filter at all, too.
    rule: "query object in style deepObject",
    op: "deepObjectQuery",
    args: { filter: { size: 3, color: "red" } },
    request: "GET /deep?filter[color]=red&filter[size]=3",
  },
  {
    rule: "query list and scalar in style deepObject: indexed brackets, a plain pair",
    op: "deepObjectListAndScalar",
    args: { expand: ["data", "customer"], created: 5 },
    request: "GET /deep-lists?created=5&expand[0]=data&expand[1]=customer",
  },
  {
    rule: "query list in style pipeDelimited",
    op: "pipeQuery",
    args: { ids: [1, 2, 3] },
    request: "GET /pipes?ids=1|2|3",
  },
  {
    rule: "query list in style spaceDelimited",
    op: "spaceQuery",
    args: { ids: [1, 2, 3] },
    request: "GET /spaces?ids=1%202%203",
    prism: "invalid",
    because: "Prism splits the decoded value at the three characters %20, not at a space",
  },
  {
    // Prism accepts either list exploded or not.
    rule: "query lists in style form, with and without explode",
    op: "formQuery",
    args: { ids: [1, 2, 3], tags: ["a", "b"] },
    request: "GET /form?ids=1,2,3&tags=a&tags=b",
  },
  {
    rule: "query object in style form, exploded: one pair per member",
    op: "objectQuery",
    args: { point: { y: 2, x: 1 } },
    request: "GET /point?x=1&y=2",
  },
  {
    // Prism does not read a parameter with content: any text passes.
    rule: "query parameter with content: its JSON text",
    op: "contentQuery",
    args: { where: { a: 1 } },
    request: "GET /where?where=%7B%22a%22%3A1%7D",
  },
  {
    rule: "query parameter with allowReserved keeps / and ?",
    op: "reservedQuery",
    args: { at: "/a/b?c" },
    request: "GET /reserved?at=/a/b?c",
  },
  {
    rule: "DELETE sends its declared body",
    op: "deleteWithBody",
    args: { ids: [1, 2] },
    request: 'DELETE /items\nContent-Type: application/json\n\n{"ids":[1,2]}',
  },
  {
    rule: "a required body with no field given goes as {}",
    op: "requiredEmptyBody",
    args: {},
    request: "POST /ping\nContent-Type: application/json\n\n{}",
  },
  {
    rule: "a JSON body of another JSON type keeps its declared type",
    op: "mergePatchBody",
    args: { name: "n" },
    request: 'PATCH /patch\nContent-Type: application/merge-patch+json\n\n{"name":"n"}',
  },
  {
    rule: "a text body as it is",
    op: "textBody",
    args: { body: "hello\nworld" },
    request: "POST /note\nContent-Type: text/plain\n\nhello\\x0aworld",
  },
  {
    rule: "an XML body as it is",
    op: "xmlBody",
    args: { body: "<pet><name>n</name></pet>" },
    request: "POST /xml\nContent-Type: application/xml\n\n<pet><name>n</name></pet>",
    prism: "invalid",
    because: "Prism does not parse XML: it checks the text itself against the object schema",
  },
  {
    rule: "a binary body as the bytes of its base64",
    op: "binaryBody",
    args: { body: "AAEC/w==" },
    request: "POST /upload\nContent-Type: application/octet-stream\n\n\\x00\\x01\\x02\\xff",
  },
  {
    rule: "a URL-encoded body, a list in its declared encoding",
    op: "formBody",
    args: { name: "a b&c", count: 2, tags: ["x", "y"] },
    request:
      "POST /form-body\nContent-Type: application/x-www-form-urlencoded\n\n" +
      "count=2&name=a%20b%26c&tags=x&tags=y",
  },
  {
    rule: "a URL-encoded body, a list with no encoding entry in bracket form",
    op: "formBodyBrackets",
    args: { tags: ["x", "y"] },
    request:
      "POST /form-brackets\nContent-Type: application/x-www-form-urlencoded\n\n" +
      "tags[0]=x&tags[1]=y",
    prism: "invalid",
    because: "Prism reads a form field as a list only when an encoding entry gives its style",
  },
  {
    rule: "a multipart body, one part per field, a file as its content",
    op: "multipartBody",
    args: { name: "n", file: "hi" },
    request:
      "POST /multipart\nContent-Type: multipart/form-data; boundary=BOUNDARY\n\n" +
      "--BOUNDARY\\x0d\\x0aContent-Disposition: form-data; name=\"file\"; filename=\"file\"" +
      "\\x0d\\x0aContent-Type: application/octet-stream\\x0d\\x0a\\x0d\\x0ahi\\x0d\\x0a" +
      "--BOUNDARY\\x0d\\x0aContent-Disposition: form-data; name=\"name\"\\x0d\\x0a\\x0d\\x0a" +
      "n\\x0d\\x0a--BOUNDARY--\\x0d\\x0a",
  },
  {
    rule: "a multipart list field as one part per element",
    op: "multipartList",
    args: { tags: ["x", "y"] },
    request:
      "POST /multipart-list\nContent-Type: multipart/form-data; boundary=BOUNDARY\n\n" +
      "--BOUNDARY\\x0d\\x0aContent-Disposition: form-data; name=\"tags\"\\x0d\\x0a\\x0d\\x0a" +
      "x\\x0d\\x0a--BOUNDARY\\x0d\\x0aContent-Disposition: form-data; name=\"tags\"\\x0d\\x0a" +
      "\\x0d\\x0ay\\x0d\\x0a--BOUNDARY--\\x0d\\x0a",
    prism: "invalid",
    because: "Prism reads every multipart field as one string (repeated parts too)",
  },
  {
    rule: "a body property a path parameter shadows goes as body_<name>",
    op: "shadowedProperty",
    args: { name: "abc", body_name: "abcdef", size: 2 },
    request: 'PUT /things/abc\nContent-Type: application/json\n\n{"name":"abcdef","size":2}',
  },
  {
    rule: "a parameter and a body that refer into other path items",
    op: "refsElsewhere",
    args: { id: 4, ids: [1] },
    request: 'POST /refs/.4\nContent-Type: application/json\n\n{"ids":[1]}',
  },
];

const SWAGGER2_RULES = [
  {
    rule: "Swagger 2.0 csv, the default, in a query and a header",
    op: "csvQuery",
    args: { ids: [1, 2], "X-Ids": [3, 4] },
    request: "GET /csv?ids=1,2\nX-Ids: 3,4",
  },
  {
    rule: "Swagger 2.0 ssv",
    op: "ssvQuery",
    args: { ids: [1, 2] },
    request: "GET /ssv?ids=1%202",
    prism: "invalid",
    because: "Prism splits the decoded value at the three characters %20, not at a space",
  },
  {
    rule: "Swagger 2.0 tsv",
    op: "tsvQuery",
    args: { ids: [1, 2] },
    request: "GET /tsv?ids=1%092",
    prism: "invalid",
    because: "Prism has no tsv: it finds no ids parameter in the query",
  },
  {
    rule: "Swagger 2.0 pipes",
    op: "pipesQuery",
    args: { ids: [1, 2] },
    request: "GET /pipes?ids=1|2",
  },
  {
    rule: "Swagger 2.0 multi",
    op: "multiQuery",
    args: { ids: [1, 2] },
    request: "GET /multi?ids=1&ids=2",
  },
  {
    rule: "Swagger 2.0 form parameters as a URL-encoded body",
    op: "formData",
    args: { petId: 3, name: "rex d", age: 4 },
    request: "POST /pets/3\nContent-Type: application/x-www-form-urlencoded\n\nage=4&name=rex%20d",
  },
  {
    rule: "Swagger 2.0 body parameter as the JSON body",
    op: "bodyParameter",
    args: { name: "rex", age: 4 },
    request: 'POST /pets\nContent-Type: application/json\n\n{"age":4,"name":"rex"}',
  },
];

// Runs rules over one description; returns the failures.
async function check(binary, document, rules, print) {
  const prism = new PrismServer(document);
  await prism.start();
  const proxy = new RecordingProxy(prism);
  await proxy.listen();
  const korvel = await KorvelSession.start(binary, {
    KORVEL_API_URL: proxy.url,
    KORVEL_SPEC_URL: document,
  });
  const failures = [];
  try {
    for (const row of rules) {
      const sent = proxy.requests.length;
      const result = await korvel.callTool("callOperation", { name: row.op, arguments: row.args });
      const record = proxy.requests[sent];
      if (!record) {
        failures.push(`${row.rule}: nothing was sent: ${result.text}`);
        continue;
      }
      const text = requestText(record);
      if (print) {
        const violations = JSON.stringify(record.violations);
        console.log(`--- ${row.op}\n${text}\n=> ${record.verdict} ${violations}`);
      }
      if (text !== row.request) {
        failures.push(`${row.rule}: sent\n${text}\nwanted\n${row.request}`);
      }
      const wanted = row.prism ?? "valid";
      if (record.verdict !== wanted) {
        failures.push(
          `${row.rule}: Prism found the request ${record.verdict}, not ${wanted}` +
            (row.because ? ` (${row.because})` : "") +
            `: ${JSON.stringify(record.violations)}`,
        );
      }
    }
  } finally {
    korvel.close();
    proxy.close();
    prism.stop();
  }
  return failures;
}

const binary = process.argv[2];
if (!binary) {
  console.error("usage: node rules.mjs <path of korvel-mcp> [--print]");
  process.exit(2);
}
if (!prismInstalled()) {
  console.log("skipped: Prism is not installed; tests/validator/install.sh installs it");
  process.exit(SKIP);
}
const print = process.argv.includes("--print");
const failures = [
  ...(await check(binary, path.join(here, "rules.yaml"), OPENAPI_RULES, print)),
  ...(await check(binary, path.join(here, "rules-swagger2.yaml"), SWAGGER2_RULES, print)),
];
for (const f of failures) console.log(`FAIL ${f}\n`);
const total = OPENAPI_RULES.length + SWAGGER2_RULES.length;
console.log(`${total} rules, ${failures.length} failures`);
process.exit(failures.length ? 1 : 0);
