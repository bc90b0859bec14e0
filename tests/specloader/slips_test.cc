// One slip in a description costs at most the piece it is in: each kind is
// mended or skipped, the rest of the description loads, and the piece gets
// one line naming its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spec_helpers.h"
#include "specloader/parse.h"

namespace korvel::specloader {
namespace {

using testing::Dump;

// A description of one good operation, GET /good, and the path items given.
std::string WithGood(std::string_view items, std::string_view head = R"("openapi":"3.0.3")") {
  // The comma goes in only when items is nonempty, so WithGood("") gives
  // {"openapi":"3.0.3","paths":{"/good":{"get":{"operationId":"good"}}}} with no stray comma. The
  // head argument lets a case swap the version field, as the Swagger 2.0 case does with
  // "swagger":"2.0".
  return "{" + std::string(head) + R"(,"paths":{"/good":{"get":{"operationId":"good"}})" +
         (items.empty() ? "" : ",") + std::string(items) + "}}";
}

// Every document keeps GET /good beside the broken piece, so a slip that spoils more than its own
// piece shows up as "good" missing from names.
TEST(SlipsTest, EachSlipCostsAtMostItsPiece) {
  struct Case {
    const char* name;
    std::string doc;
    // Compared as an ordered list, so the order ParseDescription gives the specs counts too; "a"
    // comes before "good" in every case that keeps it.
    std::vector<std::string> names;  // of the specs loaded
    // Compared whole and in order against d->slips. Each case expects exactly one line, so a slip
    // reported twice, or a second piece reported, fails the case.
    std::vector<std::string> slips;
    std::string probe;  // found in the Dump of spec "a"; empty: no check
  } cases[] = {
      {"required as text",
       WithGood(R"("/a":{"get":{"operationId":"a","parameters":[
          {"name":"q","in":"query","required":"true","schema":{"type":"string"}}]}})"),
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/parameters/0/required: the text \"true\" "
        "read as true"},
       R"("required":["q"])"},
      {"boolean of another kind",
       WithGood(R"("/a":{"get":{"operationId":"a","parameters":[
          {"name":"q","in":"query","explode":1,"schema":{"type":"string"}}]}})"),
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/parameters/0/explode: a number where a "
        "boolean belongs; left out"},
       "query [q]"},
      {"parameter that is a string",
       WithGood(R"("/a":{"get":{"operationId":"a","parameters":["limit",
          {"name":"q","in":"query","schema":{"type":"string"}}]}})"),
       {"a", "good"},
       {"description: skipped GET /a at /paths/~1a/get/parameters/0: a parameter that is a "
        "string, not an object"},
       "query [q]"},
      {"parameter without a name",
       WithGood(R"("/a":{"parameters":[{"in":"query","schema":{}}],"get":{"operationId":"a"}})"),
       {"a", "good"},
       {"description: skipped path /a at /paths/~1a/parameters/0: a parameter without a name"},
       "query []"},
      {"reference that names nothing",
       WithGood(R"("/a":{"get":{"operationId":"a","parameters":[
          {"$ref":"#/components/parameters/Nope"}]}})"),
       {"a", "good"},
       {"description: skipped GET /a at /paths/~1a/get/parameters/0: a reference that names "
        "nothing (\"#/components/parameters/Nope\")"},
       "query []"},
      {"path item that is a string",
       WithGood(R"("/a":"todo")"),
       {"good"},
       {"description: skipped path /a at /paths/~1a: a path item that is a string, not an "
        "object"},
       ""},
      {"operation that is a string",
       WithGood(R"("/a":{"get":"todo","post":{"operationId":"a"}})"),
       {"a", "good"},
       {"description: skipped GET /a at /paths/~1a/get: an operation that is a string, not an "
        "object"},
       "POST /a"},
      {"description that is a number",
       WithGood(R"("/a":{"get":{"operationId":"a","summary":"Lists","description":42}})"),
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/description: a number where text belongs; "
        "left out"},
       "description \"Lists\""},
      {"tags as a string",
       WithGood(R"("/a":{"get":{"operationId":"a","tags":"pets"}})"),
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/tags: one text where a list belongs; read "
        "as a list of one"},
       "tags [pets]"},
      {"a tag that is a number",
       WithGood(R"("/a":{"get":{"operationId":"a","tags":["pets",7]}})"),
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/tags/1: a number where text belongs; left "
        "out"},
       "tags [pets]"},
      {"number beyond double range",
       WithGood(R"("/a":{"get":{"operationId":"a","parameters":[
          {"name":"n","in":"query","schema":{"type":"number","maximum":1e400}}]}})"),
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/parameters/0/schema/maximum: a number "
        "beyond the range of a double; left out"},
       R"("n":{"type":"number"})"},
      {"YAML infinity in a list",
       "openapi: 3.0.3\npaths:\n  /a:\n    get:\n      operationId: a\n      parameters:\n"
       "        - {name: n, in: query, schema: {enum: [1, -.inf, 2]}}\n"
       "  /good: {get: {operationId: good}}\n",
       {"a", "good"},
       {"description: mended GET /a at /paths/~1a/get/parameters/0/schema/enum/1: a number "
        "beyond the range of a double; left out"},
       R"("enum":[1,2])"},
      {"media type that is not an object",
       WithGood(R"("/a":{"post":{"operationId":"a","requestBody":{"content":{
          "text/plain":"x","application/json":{"schema":{"type":"object"}}}}}})"),
       {"a", "good"},
       {"description: skipped POST /a at /paths/~1a/post/requestBody/content/text~1plain: a "
        "media type that is a string, not an object"},
       "POST /a"},
      {"schemas of the wrong kind",
       R"({"paths":{"/good":{"get":{"operationId":"good"}}},"components":{"schemas":[]}})",
       {"good"},
       {"description: mended at /components/schemas: an array where an object belongs; left "
        "out"},
       ""},
      {"Swagger 2.0 body required as text",
       WithGood(R"("/a":{"post":{"operationId":"a","parameters":[
          {"name":"b","in":"body","required":"true","schema":{"type":"object"}}]}})",
                R"("swagger":"2.0")"),
       {"a", "good"},
       {"description: mended POST /a at /paths/~1a/post/requestBody/required: the text \"true\" "
        "read as true"},
       R"("required":["body"])"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ParseDescription must succeed here: none of these slips turns into an error for the whole
    // description.
    auto d = ParseDescription(c.doc);
    ASSERT_TRUE(d) << d.error().message();
    std::vector<std::string> names;
    for (const ToolSpec& spec : d->specs) names.push_back(spec.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(d->slips, c.slips);
    // The cases whose slip removes "a" entirely (the path item that is a string) or lies outside
    // any operation (schemas of the wrong kind) carry no probe and stop here.
    if (c.probe.empty()) continue;
    // Only spec "a" goes into the Dump, so a probe such as "query []" cannot match the lines of
    // GET /good. When "a" was not loaded, Dump gets an empty list, gives "", and the probe fails.
    std::vector<ToolSpec> a;
    for (const ToolSpec& spec : d->specs) {
      if (spec.name == "a") a.push_back(spec);
    }
    // A substring check. For example, "query [q]" shows that the string at parameters/0 was
    // dropped while q, at index 1, survived. On failure the whole Dump is printed.
    EXPECT_NE(Dump(a).find(c.probe), std::string::npos) << Dump(a);
  }
}

// Empty text, whitespace, null, objects without paths, a null paths value and YAML holding only a
// comment or a bare "paths:" key all give the same no_paths message. Paths of the wrong kind, or
// an array at the top, give a kind error instead.
TEST(SlipsTest, OnlyWhatIsNoAPIDescriptionFailsWhole) {
  const std::string no_paths = "decode spec: no \"paths\" object: not an API description";
  struct Case {
    const char* doc;
    std::string want;
  } cases[] = {
      {"", no_paths},
      {" \n", no_paths},
      {"null", no_paths},
      {"{}", no_paths},
      {R"({"hello":1})", no_paths},
      {R"({"openapi":"3.1.0","paths":null})", no_paths},
      {"# comment only\n", no_paths},
      {"paths:\n", no_paths},
      {R"({"paths":"todo"})", "decode spec: paths: expected an object, found a string"},
      {"[]", "decode spec: document: expected an object, found an array"},
  };
  // ParseError also records a failure when Parse succeeds, so each document here must fail with
  // exactly the listed text.
  for (const Case& c : cases) EXPECT_EQ(testing::ParseError(c.doc), c.want) << c.doc;
  // A description of webhooks alone (OpenAPI 3.1) lists no operations.
  for (const char* doc :
       {R"({"paths":{}})", "paths: {}\n", R"({"openapi":"3.1.0","webhooks":{"newPet":{}}})"}) {
    // An empty paths object, in JSON or YAML, parses to zero specs rather than to the no_paths
    // error. The webhooks-only document has no "paths" key at all, yet it loads, unlike
    // {"hello":1} above.
    auto specs = Parse(doc);
    ASSERT_TRUE(specs) << doc << ": " << specs.error().message();
    EXPECT_TRUE(specs->empty()) << doc;
  }
}

}  // namespace
}  // namespace korvel::specloader
