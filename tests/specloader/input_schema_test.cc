#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "spec_helpers.h"
#include "specloader/fragment.h"

namespace korvel::specloader {
namespace {

using testing::MustParse;
using testing::OneSchema;

// The owners/pets example: a path-level path parameter, a referenced query
// parameter, a dropped header, a required query parameter without schema,
// and a body that is an allOf of a referenced Pet and an inline object.
constexpr const char* kOwnersDoc = R"({
  "paths": {
    "/owners/{ownerId}/pets": {
      "parameters": [{"name": "ownerId", "in": "path", "schema": {"type": "string"}}],
      "post": {
        "parameters": [
          {"$ref": "#/components/parameters/Limit"},
          {"name": "X-Request-Id", "in": "header", "schema": {"type": "string"}},
          {"name": "dryRun", "in": "query", "required": true, "description": "Validate only."}
        ],
        "requestBody": {"content": {"application/json": {"schema": BODY}}}
      }
    }
  },
  "components": {
    "schemas": {
      "Pet": {"type": "object", "required": ["name"], "properties": {
        "id": {"type": "integer"}, "name": {"type": "string"},
        "owner": {"$ref": "#/components/schemas/Person"}}},
      "Person": {"type": "object", "properties": {
        "name": {"type": "string"}, "address": {"$ref": "#/components/schemas/Address"}}},
      "Address": {"type": "object", "properties": {"city": {"type": "string"}}},
      "Tag": {"type": "object", "properties": {"label": {"type": "string"}}}
    },
    "parameters": {"Limit": {"name": "limit", "in": "query", "schema": {"type": "integer"}}}
  }
})";

std::string OwnersDoc(const std::string& body) {
  std::string doc = kOwnersDoc;
  return doc.replace(doc.find("BODY"), 4, body);
}

TEST(InputSchemaTest, OwnersExampleFlattensTheAllOfBody) {
  auto specs = MustParse(OwnersDoc(R"({"allOf": [
      {"$ref": "#/components/schemas/Pet"},
      {"type": "object", "required": ["tag", "name"], "properties": {
        "name": {"type": "string", "maxLength": 40}, "tag": {"type": "string"}}}]})"));
  ASSERT_EQ(specs.size(), 1u);
  const ToolSpec& s = specs[0];
  EXPECT_EQ(s.name, "post_owners_ownerId_pets");
  EXPECT_EQ(ParamNames(s.params, ParamIn::kPath), std::vector<std::string>{"ownerId"});
  EXPECT_EQ(ParamNames(s.params, ParamIn::kQuery), (std::vector<std::string>{"limit", "dryRun"}));
  EXPECT_EQ(
      s.input_schema,
      R"({"definitions":{)"
      R"("Address":{"properties":{"city":{"type":"string"}},"type":"object"},)"
      R"("Person":{"properties":{"address":{"$ref":"#/definitions/Address"},)"
      R"("name":{"type":"string"}},"type":"object"}},)"
      R"("properties":{"X-Request-Id":{"type":"string"},"dryRun":{"description":"Validate only.","type":"string"},)"
      R"("id":{"type":"integer"},"limit":{"type":"integer"},)"
      R"("name":{"maxLength":40,"type":"string"},"owner":{"$ref":"#/definitions/Person"},)"
      R"("ownerId":{"type":"string"},"tag":{"type":"string"}},)"
      R"("required":["ownerId","dryRun","name","tag"],"type":"object"})");
}

TEST(InputSchemaTest, OwnersExampleTakesAListBodyWholeAsOneArgument) {
  auto specs =
      MustParse(OwnersDoc(R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}})"));
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].body.whole_argument, "body");
  EXPECT_EQ(specs[0].input_schema,
            R"({"definitions":{)"
            R"("Address":{"properties":{"city":{"type":"string"}},"type":"object"},)"
            R"("Person":{"properties":{"address":{"$ref":"#/definitions/Address"},)"
            R"("name":{"type":"string"}},"type":"object"},)"
            R"("Pet":{"properties":{"id":{"type":"integer"},"name":{"type":"string"},)"
            R"("owner":{"$ref":"#/definitions/Person"}},"required":["name"],"type":"object"}},)"
            R"("properties":{"X-Request-Id":{"type":"string"},)"
            R"("body":{"items":{"$ref":"#/definitions/Pet"},"type":"array"},)"
            R"("dryRun":{"description":"Validate only.","type":"string"},)"
            R"("limit":{"type":"integer"},"ownerId":{"type":"string"}},)"
            R"("required":["ownerId","dryRun"],"type":"object"})");
}

TEST(InputSchemaTest, ParameterFragments) {
  struct Case {
    const char* name;
    const char* param;
    const char* want;
  } cases[] = {
      {"no schema, no description", R"({"name":"p","in":"query"})",
       R"({"description":"","type":"string"})"},
      {"schema kept as written",
       R"({"name":"p","in":"query","schema":{"type":"integer","maximum":5}})",
       R"({"maximum":5,"type":"integer"})"},
      {"description added",
       R"({"name":"p","in":"query","description":"<n>","schema":{"type":"integer"}})",
       R"({"description":"\u003cn\u003e","type":"integer"})"},
      {"schema's own description wins",
       R"({"name":"p","in":"query","description":"outer","schema":{"description":"inner"}})",
       R"({"description":"inner"})"},
      // Rewriting reads the numbers back as doubles; untouched text keeps them.
      {"rewritten numbers are doubles",
       R"({"name":"p","in":"query","description":"d","schema":{"maximum":12345678901234567890}})",
       R"({"description":"d","maximum":12345678901234567000})"},
      {"untouched numbers stay exact",
       R"({"name":"p","in":"query","schema":{"maximum":12345678901234567890}})",
       R"({"maximum":12345678901234567890})"},
      {"non-object schema used as is",
       R"({"name":"p","in":"query","description":"d","schema":[1.50]})", R"([1.5])"},
  };
  for (const Case& c : cases) {
    std::string op = std::string(R"({"parameters":[)") + c.param + "]}";
    EXPECT_EQ(OneSchema(op),
              std::string(R"({"properties":{"p":)") + c.want + R"(},"type":"object"})")
        << c.name;
  }
}

TEST(InputSchemaTest, BuildingCases) {
  constexpr const char* kNode = R"({"schemas":{"Node":{"type":"object","properties":{
      "value":{"type":"string"},"next":{"$ref":"#/components/schemas/Node"}}}}})";
  struct Case {
    const char* name;
    const char* op;
    const char* components;
    const char* want;
  } cases[] = {
      {"nothing to supply", "{}", "{}", R"({"type":"object"})"},
      {"path parameter on both levels is required once",
       R"({"parameters":[{"name":"id","in":"path"},{"name":"id","in":"path","schema":{"type":"integer"}}]})",
       "{}", R"({"properties":{"id":{"type":"integer"}},"required":["id"],"type":"object"})"},
      {"same name in path and required query is required once",
       R"({"parameters":[{"name":"q","in":"query","required":true},{"name":"id","in":"path"},
                         {"name":"id","in":"query","required":true}]})",
       "{}",
       R"({"properties":{"id":{"description":"","type":"string"},"q":{"description":"","type":"string"}},)"
       R"("required":["q","id"],"type":"object"})"},
      {"body property named like a required query parameter is offered as body_q",
       R"({"parameters":[{"name":"q","in":"query","required":true}],
           "requestBody":{"content":{"application/json":{"schema":{
             "properties":{"q":{"type":"integer"},"b":{}},"required":["q","b","b"]}}}}})",
       "{}",
       R"({"properties":{"b":{},"body_q":{"type":"integer"},"q":{"description":"","type":"string"}},)"
       R"("required":["q","body_q","b"],"type":"object"})"},
      {"body requires a property named like an optional query parameter",
       R"({"parameters":[{"name":"q","in":"query"}],
           "requestBody":{"content":{"application/json":{"schema":{
             "properties":{"q":{"type":"integer"}},"required":["q"]}}}}})",
       "{}",
       R"({"properties":{"body_q":{"type":"integer"},"q":{"description":"","type":"string"}},)"
       R"("required":["body_q"],"type":"object"})"},
      {"header and cookie parameters named like others take their location as a prefix",
       R"({"parameters":[{"name":"id","in":"query"},{"name":"id","in":"header"},
                         {"name":"id","in":"cookie"},{"name":"Accept","in":"header"},
                         {"name":"User-Agent","in":"header"},
                         {"name":"bad name","in":"header"}]})",
       "{}",
       R"({"properties":{"cookie_id":{"description":"","type":"string"},)"
       R"("header_id":{"description":"","type":"string"},"id":{"description":"","type":"string"}},)"
       R"("type":"object"})"},
      {"self-referencing body flattens and keeps its definition",
       R"({"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Node"}}}}})",
       kNode,
       R"({"definitions":{"Node":{"properties":{"next":{"$ref":"#/definitions/Node"},)"
       R"("value":{"type":"string"}},"type":"object"}},)"
       R"("properties":{"next":{"$ref":"#/definitions/Node"},"value":{"type":"string"}},"type":"object"})"},
      {"reference to itself only ends at the depth limit",
       R"({"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/Loop"}}}}})",
       R"({"schemas":{"Loop":{"$ref":"#/components/schemas/Loop"}}})",
       R"({"definitions":{"Loop":{"$ref":"#/definitions/Loop"}},)"
       R"("properties":{"body":{"$ref":"#/definitions/Loop"}},"type":"object"})"},
      {"allOf member without properties: the body is held whole",
       R"({"requestBody":{"content":{"application/json":{"schema":{"allOf":[
           {"properties":{"a":{}}},{"required":["a"]}]}}}}})",
       "{}",
       R"({"properties":{"body":{"allOf":[{"properties":{"a":{}}},{"required":["a"]}]}},)"
       R"("type":"object"})"},
      {"$ref beside properties wins",
       R"({"requestBody":{"content":{"application/json":{"schema":{
           "$ref":"#/components/schemas/A","properties":{"ignored":{}}}}}}})",
       R"({"schemas":{"A":{"properties":{"a":{}}}}})",
       R"({"properties":{"a":{}},"type":"object"})"},
      {"a keyword of the wrong kind is gone before flattening",
       R"({"requestBody":{"content":{"application/json":{"schema":{"properties":{"a":{}},"required":true}}}}})",
       "{}", R"({"properties":{"a":{}},"type":"object"})"},
      {"definitions in a cycle are copied once",
       R"({"parameters":[{"name":"p","in":"query","schema":{"$ref":"#/components/schemas/A"}}]})",
       R"({"schemas":{"A":{"items":{"$ref":"#/components/schemas/B"}},"B":{"items":{"$ref":"#/components/schemas/A"}}}})",
       R"({"definitions":{"A":{"items":{"$ref":"#/definitions/B"}},"B":{"items":{"$ref":"#/definitions/A"}}},)"
       R"("properties":{"p":{"$ref":"#/definitions/A"}},"type":"object"})"},
      {"dangling reference becomes the empty schema",
       R"({"parameters":[{"name":"p","in":"query","schema":{"$ref":"#/components/schemas/Gone"}}]})",
       "{}", R"({"properties":{"p":{}},"type":"object"})"},
      {"references in text count, names end at other characters",
       R"({"parameters":[{"name":"p","in":"query","schema":{"description":"like #/components/schemas/v1+json"}}]})",
       R"({"schemas":{"v1":{"type":"string"},"v1+json":{"type":"integer"}}})",
       R"({"definitions":{"v1":{"type":"string"}},)"
       R"("properties":{"p":{"description":"like #/definitions/v1+json"}},"type":"object"})"},
      {"media type with a charset is JSON; text/plain contributes nothing",
       R"({"requestBody":{"content":{"application/json; charset=utf-8":{"schema":{"properties":{"a":{}}}},
                                    "text/plain":{"schema":{"properties":{"b":{}}}}}}})",
       "{}", R"({"properties":{"a":{}},"type":"object"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(OneSchema(c.op, c.components), c.want) << c.name;
}

// OpenAPI 3.0 and draft 4 keywords in a parameter's schema, as they are
// stored: in their JSON Schema 2020-12 forms.
TEST(InputSchemaTest, KeywordsTakeTheir2020Forms) {
  struct Case {
    const char* name;
    const char* schema;
    const char* want;
  } cases[] = {
      {"nullable type", R"({"type":"string","nullable":true})", R"({"type":["string","null"]})"},
      {"nullable type list", R"({"type":["integer"],"nullable":true})",
       R"({"type":["integer","null"]})"},
      {"nullable null type", R"({"type":["null","integer"],"nullable":true})",
       R"({"type":["null","integer"]})"},
      {"nullable without type", R"({"minLength":1,"nullable":true})", R"({"minLength":1})"},
      {"not nullable", R"({"type":"string","nullable":false})", R"({"type":"string"})"},
      {"exclusive maximum", R"({"exclusiveMaximum":true,"maximum":10,"type":"integer"})",
       R"({"exclusiveMaximum":10,"type":"integer"})"},
      {"exclusive minimum", R"({"exclusiveMinimum":true,"minimum":-0.5})",
       R"({"exclusiveMinimum":-0.5})"},
      {"inclusive bound", R"({"exclusiveMinimum":false,"minimum":1})", R"({"minimum":1})"},
      {"exclusive without bound", R"({"exclusiveMaximum":true})", "{}"},
      {"numeric exclusive bound stays", R"({"exclusiveMaximum":3,"maximum":5})",
       R"({"exclusiveMaximum":3,"maximum":5})"},
      {"repeated required name",
       R"({"properties":{"a":{}},"required":["a","b","a"],"type":"object"})",
       R"({"properties":{"a":{}},"required":["a","b"],"type":"object"})"},
      {"nested schemas",
       R"({"allOf":[{"nullable":true,"type":"object"}],"items":{"exclusiveMinimum":true,"minimum":0},
           "properties":{"nullable":{"nullable":true,"type":"boolean"}}})",
       R"({"allOf":[{"type":["object","null"]}],"items":{"exclusiveMinimum":0},)"
       R"("properties":{"nullable":{"type":["boolean","null"]}}})"},
      {"wrong kinds",
       R"({"allOf":[],"anyOf":[{},3],"description":7,"maxLength":-1,"minItems":2.5,"minimum":"0",)"
       R"("multipleOf":0,"properties":{"a":"x","b":{}},"required":[true],"type":"file"})",
       R"({"anyOf":[{}],"properties":{"b":{}}})"},
      {"type list with an unknown name", R"({"type":["string","date"]})", "{}"},
      {"kinds that are right", R"({"maxLength":2.0,"minimum":-1.5,"type":["string"]})",
       R"({"maxLength":2,"minimum":-1.5,"type":["string"]})"},
      {"tuple",
       R"({"additionalItems":false,"items":[{"type":"string"},{"nullable":true,"type":"integer"}]})",
       R"({"items":false,"prefixItems":[{"type":"string"},{"type":["integer","null"]}]})"},
      {"empty tuple", R"({"items":[],"type":"array"})", R"({"type":"array"})"},
      {"items no schema", R"({"items":"string","type":"array"})", R"({"type":"array"})"},
      {"values are not schemas",
       R"({"default":{"nullable":true,"type":"string"},"enum":[{"exclusiveMaximum":true,"maximum":1}]})",
       R"({"default":{"nullable":true,"type":"string"},"enum":[{"exclusiveMaximum":true,"maximum":1}]})"},
  };
  for (const Case& c : cases) {
    std::string op =
        std::string(R"({"parameters":[{"name":"p","in":"query","schema":)") + c.schema + "}]}";
    EXPECT_EQ(OneSchema(op),
              std::string(R"({"properties":{"p":)") + c.want + R"(},"type":"object"})")
        << c.name;
  }
}

// References to other places than a component schema: copied as a
// definition when they reach a schema, else dropped.
TEST(InputSchemaTest, ReferencesResolveInsideTheSchema) {
  constexpr const char* kComponents = R"({"schemas":{
      "Pet":{"properties":{"name":{"type":"string"}}},
      "Pet Model":{"type":"string"},"Text":"not a schema","a/b":{"type":"integer"},"a_b":{"type":"boolean"},
      "Far":{"$ref":"#/paths/~1x/post/responses/200/content/application~1json/schema"}}})";
  struct Case {
    const char* name;
    const char* ref;
    const char* want;  // the stored schema of p, then its "definitions" if any
  } cases[] = {
      {"elsewhere in the document",
       "#/paths/~1x/post/responses/200/content/application~1json/schema",
       R"({"$ref":"#/definitions/paths__x_post_responses_200_content_application_json_schema"})"
       R"(|{"paths__x_post_responses_200_content_application_json_schema":)"
       R"({"properties":{"id":{"type":["integer","null"]}}}})"},
      {"through a component", "#/components/schemas/Far",
       R"({"$ref":"#/definitions/Far"})"
       R"(|{"Far":{"$ref":"#/definitions/paths__x_post_responses_200_content_application_json_schema"},)"
       R"("paths__x_post_responses_200_content_application_json_schema":)"
       R"({"properties":{"id":{"type":["integer","null"]}}}})"},
      {"percent escape", "#/components/schemas/Pet%20Model",
       R"({"$ref":"#/definitions/Pet_Model"}|{"Pet_Model":{"type":"string"}})"},
      {"tilde escape beside a taken name", "#/components/schemas/a~1b",
       R"({"$ref":"#/definitions/a_b_2"}|{"a_b_2":{"type":"integer"}})"},
      {"escaped clean name", "#/components/schemas/P%65t",
       R"({"$ref":"#/definitions/Pet"}|{"Pet":{"properties":{"name":{"type":"string"}}}})"},
      {"inside a component", "#/components/schemas/Pet/properties/name",
       R"({"$ref":"#/definitions/Pet/properties/name"})"
       R"(|{"Pet":{"properties":{"name":{"type":"string"}}}})"},
      {"inside a component, missing", "#/components/schemas/Pet/properties/age", "{}"},
      {"missing component", "#/components/schemas/Gone", "{}"},
      {"component that is no schema", "#/components/schemas/Text", "{}"},
      {"not a schema", "#/paths/~1x/post/responses/200/description", "{}"},
      {"the whole document", "#", "{}"},
      {"external", "pets.yaml#/Pet", "{}"},
  };
  for (const Case& c : cases) {
    std::string op = std::string(R"({"parameters":[{"name":"p","in":"query","schema":{"$ref":")") +
                     c.ref +
                     R"("}}],"responses":{"200":{"description":"ok","content":{)"
                     R"("application/json":{"schema":{"properties":{"id":{"type":"integer",)"
                     R"("nullable":true}}}}}}}})";
    std::string want = c.want, defs;
    if (size_t bar = want.find('|'); bar != std::string::npos) {
      defs = R"("definitions":)" + want.substr(bar + 1) + ",";
      want.resize(bar);
    }
    EXPECT_EQ(OneSchema(op, kComponents),
              "{" + defs + R"("properties":{"p":)" + want + R"(},"type":"object"})")
        << c.name;
  }
}

TEST(InputSchemaTest, RequestBodyComponentsAreMendedToo) {
  // Through a body component: a reference to a missing schema, one to a
  // schema elsewhere in the document, and a 3.0 keyword. The nullable list
  // is one whole-body argument.
  const char* components =
      R"({"requestBodies":{"Pets":{"content":{"application/json":{"schema":{)"
      R"("type":"array","nullable":true,"items":{"properties":{)"
      R"("gone":{"$ref":"#/components/schemas/Gone"},)"
      R"("near":{"$ref":"#/components/requestBodies/Tag/content/application~1json/schema"}}}}}}},)"
      R"("Tag":{"content":{"application/json":{"schema":{"type":"string"}}}}}})";
  EXPECT_EQ(OneSchema(R"({"requestBody":{"$ref":"#/components/requestBodies/Pets"}})", components),
            R"({"definitions":{)"
            R"("components_requestBodies_Tag_content_application_json_schema":{"type":"string"}},)"
            R"("properties":{"body":{"items":{"properties":{"gone":{},"near":{"$ref":)"
            R"("#/definitions/components_requestBodies_Tag_content_application_json_schema"}}},)"
            R"("type":["array","null"]}},"type":"object"})");
}

// A body reached through a chain of n references: Ln refers to Ln+1 and the
// last one has properties.
std::string ChainSchema(int n) {
  std::string schemas;
  for (int i = 1; i < n; ++i) {
    schemas += "\"L" + std::to_string(i) + "\":{\"$ref\":\"#/components/schemas/L" +
               std::to_string(i + 1) + "\"},";
  }
  schemas += "\"L" + std::to_string(n) + "\":{\"properties\":{\"x\":{}}}";
  return OneSchema(
      R"({"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/L1"}}}}})",
      "{\"schemas\":{" + schemas + "}}");
}

TEST(InputSchemaTest, SixteenReferenceHopsFlattenASeventeenthDoesNot) {
  EXPECT_EQ(ChainSchema(16), R"({"properties":{"x":{}},"type":"object"})");
  std::string deep = ChainSchema(17);
  EXPECT_TRUE(deep.starts_with(R"({"definitions":{"L1":)")) << deep;
  EXPECT_TRUE(
      deep.ends_with(R"("properties":{"body":{"$ref":"#/definitions/L1"}},"type":"object"})"))
      << deep;
}

// A small document whose definitions each list the next one many times in
// "allOf": followed naively, the 16 levels of nesting visit the last one
// 16^7 times and repeat its required name as often.
TEST(InputSchemaTest, RepeatedAllOfMembersDoNotMultiplyTheWork) {
  constexpr int kLevels = 7, kFan = 16;
  std::string schemas;
  for (int i = 0; i < kLevels; ++i) {
    schemas += "\"A" + std::to_string(i) + "\":{\"allOf\":[";
    for (int k = 0; k < kFan; ++k) {
      schemas += std::string(k ? "," : "") + "{\"$ref\":\"#/components/schemas/A" +
                 std::to_string(i + 1) + "\"}";
    }
    schemas += "],\"required\":[\"r\"]},";
  }
  schemas +=
      "\"A" + std::to_string(kLevels) + "\":{\"properties\":{\"x\":{}},\"required\":[\"x\"]}";
  EXPECT_EQ(
      OneSchema(
          R"({"requestBody":{"content":{"application/json":{"schema":{"$ref":"#/components/schemas/A0"}}}}})",
          "{\"schemas\":{" + schemas + "}}"),
      R"({"properties":{"x":{}},"required":["x","r"],"type":"object"})");
}

// The hand-written reference scanner must find exactly what the pattern
// "#/definitions/([A-Za-z0-9_.\-]+)" finds.
TEST(InputSchemaTest, ReferenceScannerMatchesThePattern) {
  const std::regex pattern(R"(#/definitions/([A-Za-z0-9_.\-]+))");
  const char* pieces[] = {
      "#/definitions/", "#/definitions/", "a", "Z9", "_", ".", "-", " ", "#", "/", "\xc3\xa9", "\"",
      "definitions/"};
  uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
      seed = seed * 1103515245 + 12345;
      text += pieces[(seed >> 16) % std::size(pieces)];
    }
    std::vector<std::string> want, got;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
      want.push_back((*it)[1]);
    }
    ForEachRef(text, [&](std::string_view name) { got.emplace_back(name); });
    ASSERT_EQ(got, want) << text;
  }
}

// Every component schema that an input schema copies is mended, whether a
// "$ref" reaches it, a chain of them, or only its name in the text (a
// discriminator's mapping, a description).
TEST(InputSchemaTest, CopiedComponentsAreMendedHoweverTheyAreReached) {
  constexpr const char* kComponents = R"({"schemas":{
      "Pet":{"discriminator":{"propertyName":"kind","mapping":{"cat":"#/components/schemas/Cat"}},
             "description":"See #/components/schemas/Dog for dogs.","properties":{"owner":{"$ref":"#/components/schemas/Owner"}}},
      "Cat":{"type":"string","nullable":true},
      "Dog":{"type":"integer","nullable":true},
      "Owner":{"properties":{"home":{"$ref":"#/components/schemas/Home"}}},
      "Home":{"type":"string","nullable":true}}})";
  std::string schema = OneSchema(
      R"({"parameters":[{"name":"p","in":"query","schema":{"$ref":"#/components/schemas/Pet"}}]})",
      kComponents);
  for (const char* want :
       {R"("Cat":{"type":["string","null"]})", R"("Dog":{"type":["integer","null"]})",
        R"("Home":{"type":["string","null"]})"}) {
    EXPECT_NE(schema.find(want), std::string::npos) << want << " in " << schema;
  }
  EXPECT_EQ(schema.find("nullable"), std::string::npos) << schema;
}

// Operations whose bodies reach the same chain of definitions hold one copy
// of each between them, and each still writes out its full text.
TEST(InputSchemaTest, OperationsShareTheDefinitionsTheyReach) {
  std::string paths;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) paths += ',';
    paths += R"("/x)" + std::to_string(i) +
             R"(/{id}":{"post":{"parameters":[{"name":"id",)"
             R"("in":"path","schema":{"type":"string"}}],"requestBody":{"content":)"
             R"({"application/json":{"schema":{"$ref":"#/components/schemas/D0"}}}}}})";
  }
  auto specs = MustParse(R"({"paths":{)" + paths +
                         R"(},"components":{"schemas":{)"
                         R"("D0":{"properties":{"n":{"$ref":"#/components/schemas/D1"}}},)"
                         R"("D1":{"properties":{"n":{"$ref":"#/components/schemas/D2"}}},)"
                         R"("D2":{"description":"end","type":"object"}}}})");
  ASSERT_EQ(specs.size(), 3u);
  for (const ToolSpec& s : specs) {
    EXPECT_EQ(s.input_schema,
              R"({"definitions":{"D1":{"properties":{"n":{"$ref":"#/definitions/D2"}}},)"
              R"("D2":{"description":"end","type":"object"}},)"
              R"("properties":{"id":{"type":"string"},"n":{"$ref":"#/definitions/D1"}},)"
              R"("required":["id"],"type":"object"})");
    ASSERT_EQ(s.input_schema.definitions().size(), 2u);
    for (size_t d = 0; d < 2; ++d) {
      EXPECT_EQ(s.input_schema.definitions()[d], specs[0].input_schema.definitions()[d]);
    }
    EXPECT_EQ(s.input_schema.own().find("\"D2\""), std::string::npos) << s.input_schema.own();
  }
}

}  // namespace
}  // namespace korvel::specloader
