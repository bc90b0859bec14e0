/*
 * Parses whole spec documents through the shared helpers and checks the ToolSpecs that come out:
 * their order, names, parameters, tags, descriptions and input schemas, plus the error text of
 * failed parses. MustParse yields the specs, Dump renders them as one text for whole-value
 * comparison, and ParseError yields the failure message. The cases cover JSON and YAML input, null
 * values, extension keys and references between components.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spec_helpers.h"

namespace korvel::specloader {
namespace {

using testing::Dump;
using testing::MustParse;
using testing::ParseError;

// Paths sort by raw bytes, so uppercase /Zoo precedes /apple; within a path, methods come as get,
// post, put, patch, delete. head, options and trace give no spec, and /empty, with no operations,
// gives none either.
TEST(ParseTest, VisitsPathsInByteOrderThenMethodsInFixedOrder) {
  auto specs = MustParse(R"({"paths": {
    "/pets/{id}": {"delete": {}, "get": {}},
    "/pets": {"trace": {}, "options": {}, "head": {}, "delete": {}, "patch": {}, "put": {},
              "post": {}, "get": {}},
    "/apple": {"get": {}},
    "/Zoo": {"post": {}},
    "/empty": {}
  }})");
  std::vector<std::string> got;
  for (const ToolSpec& s : specs) got.push_back(s.method + " " + s.path + " " + s.name);
  EXPECT_EQ(got, (std::vector<std::string>{"POST /Zoo post_Zoo", "GET /apple get_apple",
                                           "GET /pets get_pets", "POST /pets post_pets",
                                           "PUT /pets put_pets", "PATCH /pets patch_pets",
                                           "DELETE /pets delete_pets", "GET /pets/{id} get_pets_id",
                                           "DELETE /pets/{id} delete_pets_id"}));
}

// Every location is kept; references are followed wherever they point and
// through each other; a reference that names nothing and a location that is
// none of the four are dropped.
TEST(ParseTest, ParameterPassKeepsEveryLocationAndFollowsReferences) {
  // The operation's id replaces the path-level id in its first slot, and that id ends up required
  // even though the path level marks it false. "Query" with a capital letter is not a location,
  // and the reference under #/parameters/ names nothing, so its sibling name is ignored.
  auto specs = MustParse(R"({
    "paths": {"/items/{id}": {
      "parameters": [{"name": "id", "in": "path", "required": false},
                     {"$ref": "#/components/parameters/Trace"}],
      "get": {"parameters": [
        {"name": "id", "in": "path"},
        {"name": "q", "in": "query"},
        {"name": "r", "in": "query", "required": true},
        {"name": "h", "in": "header", "required": true},
        {"name": "c", "in": "cookie"},
        {"name": "upper", "in": "Query"},
        {"$ref": "#/components/parameters/Missing"},
        {"$ref": "#/parameters/Page", "name": "asWritten"},
        {"$ref": "#/components/parameters/Page"},
        {"$ref": "#/components/parameters/Chained"}
      ]}}},
    "components": {"parameters": {
      "Page": {"name": "page", "in": "query", "required": true, "description": "Page number.",
               "schema": {"type": "integer"}},
      "Trace": {"name": "X-Trace", "in": "header"},
      "Chained": {"$ref": "#/components/parameters/Page"}
    }}})");
  ASSERT_EQ(specs.size(), 1u);
  // Properties print in key byte order, so X-Trace leads; a parameter without a schema gets type
  // string and an empty description. The required list is grouped by location, path then query
  // then header, which is why page, a query parameter, precedes h.
  EXPECT_EQ(specs[0].input_schema,
            R"({"properties":{"X-Trace":{"description":"","type":"string"},)"
            R"("c":{"description":"","type":"string"},"h":{"description":"","type":"string"},)"
            R"("id":{"description":"","type":"string"},)"
            R"("page":{"description":"Page number.","type":"integer"},)"
            R"("q":{"description":"","type":"string"},"r":{"description":"","type":"string"}},)"
            R"("required":["id","r","page","h"],"type":"object"})");
  std::vector<std::string> params;
  for (const ParamSpec& p : specs[0].params) {
    params.push_back(p.name + " " + std::to_string(static_cast<int>(p.in)) + " " + p.style +
                     (p.explode ? " explode" : "") + (p.required ? " required" : ""));
  }
  // The number is the location: 0 path, 1 query, 2 header, 3 cookie. Path and header parameters
  // take style simple, while query and cookie take form with explode. Page, reached both directly
  // and through Chained, appears once.
  EXPECT_EQ(params, (std::vector<std::string>{"id 0 simple required", "X-Trace 2 simple",
                                              "q 1 form explode", "r 1 form explode required",
                                              "h 2 simple required", "c 3 form explode",
                                              "page 1 form explode required"}));
}

TEST(ParseTest, FillsTagsDescriptionAndKeepsDuplicateNames) {
  // Both operations keep the name dup, so duplicate names are not made unique; tags keep their
  // listed order, and an empty description leaves just the trimmed summary.
  auto specs = MustParse(R"({"paths": {
    "/a": {"get": {"operationId": "dup", "tags": ["b", "a"], "summary": " Lists. ",
                   "description": ""}},
    "/b": {"get": {"operationId": "dup", "summary": "S", "description": "D"}}
  }})");
  EXPECT_EQ(Dump(specs),
            "GET /a\n  name dup\n  path []\n  query []\n  tags [b,a]\n"
            "  description \"Lists.\"\n  schema {\"type\":\"object\"}\n"
            "GET /b\n  name dup\n  path []\n  query []\n  tags []\n"
            "  description \"S\\n\\nD\"\n  schema {\"type\":\"object\"}\n");
}

TEST(ParseTest, NullCountsAsAbsent) {
  // Each null stands where an object, list or string would be. All count as missing: /a's get gets
  // a derived name and a bare object schema, while the null post, the null path item and the null
  // list entry give nothing.
  auto specs = MustParse(R"({"components": null, "paths": {
    "/a": {"parameters": null, "post": null, "get": {"operationId": null, "tags": null,
           "parameters": [null], "requestBody": {"content": {"application/json": {"schema": null}}}}},
    "/b": null
  }})");
  EXPECT_EQ(Dump(specs),
            "GET /a\n  name get_a\n  path []\n  query []\n  tags []\n"
            "  description \"\"\n  schema {\"type\":\"object\"}\n");
}

// "x-" entries of the paths table are the document's extensions, not paths:
// whatever they hold, they are skipped.
TEST(ParseTest, PathsExtensionsAreSkipped) {
  auto specs = MustParse(R"({"paths": {"x-codegen-contextRoot": "/apis/registry",
    "x-list": [1], "/a": {"get": {"operationId": "getA"}}}})");
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].name, "getA");
}

// The YAML side uses an anchor, flow collections, a literal block, an unquoted numeric key and ~
// for null; its dump must match the JSON one exactly.
TEST(ParseTest, YAMLDocumentGivesTheSameSpecsAsJSON) {
  const char* json = R"({
    "openapi": "3.0.3",
    "paths": {
      "/pets/{petId}": {
        "parameters": [{"name": "petId", "in": "path", "required": true,
                        "schema": {"type": "integer", "format": "int64", "minimum": 1}}],
        "get": {"operationId": "showPet", "tags": ["pets"], "summary": "Show a pet",
                "description": "Returns one pet.\nWith details.\n",
                "responses": {"200": {"description": "ok"}}},
        "put": {"tags": ["pets", "write"],
                "parameters": [{"name": "dry", "in": "query", "schema": {"type": "boolean", "default": false}}],
                "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}
      }
    },
    "components": {"schemas": {"Pet": {"type": "object", "required": ["name"], "properties": {
      "name": {"type": "string", "maxLength": 40, "pattern": "^[a-z]+$"},
      "weight": {"type": "number", "maximum": 1.5e3},
      "tag": {"$ref": "#/components/schemas/Tag"}}},
      "Tag": {"type": "string", "enum": ["a", "b", null]}}}
  })";
  const char* yaml = R"(# The same API in YAML.
openapi: 3.0.3
paths:
  /pets/{petId}:
    parameters:
      - name: petId
        in: path
        required: true
        schema: {type: integer, format: int64, minimum: 1}
    get:
      operationId: showPet
      tags: [pets]
      summary: Show a pet
      description: |
        Returns one pet.
        With details.
      responses:
        200:
          description: ok
    put:
      tags:
        - pets
        - write
      parameters:
        - {name: dry, in: query, schema: {type: boolean, default: false}}
      requestBody:
        content:
          application/json:
            schema:
              $ref: '#/components/schemas/Pet'
components:
  schemas:
    Pet:
      type: object
      required: [name]
      properties:
        name: &text {type: string, maxLength: 40, pattern: "^[a-z]+$"}
        weight: {type: number, maximum: 1.5e3}
        tag:
          $ref: "#/components/schemas/Tag"
    Tag: {type: string, enum: [a, b, ~]}
)";
  std::string want = Dump(MustParse(json));
  EXPECT_EQ(Dump(MustParse(yaml)), want);
  // 1.5e3 comes out as 1500, so numbers in schemas are rewritten from their value rather than kept
  // as written.
  EXPECT_NE(want.find(R"("weight":{"maximum":1500,"type":"number"})"), std::string::npos) << want;
}

// Each message names the stage that failed (decode, normalize or parse), and YAML errors also give
// a line and a column counted from 1. A YAML list fails with the same text as a JSON one because
// both reach the same object check.
TEST(ParseTest, FailureTexts) {
  struct Case {
    const char* name;
    std::string doc;
    const char* want;
  } cases[] = {
      {"JSON list", "[]", "decode spec: document: expected an object, found an array"},
      {"bare string", R"("openapi")", "decode spec: document: expected an object, found a string"},
      {"YAML list", "- a\n- b\n", "decode spec: document: expected an object, found an array"},
      {"YAML key that is a list", "? [a, b]\n: c\n",
       "normalize spec: line 1, column 3: mapping key is not a scalar"},
      {"YAML duplicate key", "paths: {}\npaths: {}\n",
       "parse spec: line 2, column 1: duplicate mapping key \"paths\""},
      {"YAML syntax", "paths: [1\n",
       "parse spec: line 2, column 1: end of sequence flow not found"},
      {"YAML bad explicit tag", "x: !!int twelve\n",
       "parse spec: line 1, column 4: cannot read \"twelve\" as !!int"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseError(c.doc), c.want) << c.name;
}

}  // namespace
}  // namespace korvel::specloader
