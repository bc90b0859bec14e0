// No tool input schema has "allOf", "anyOf" or "oneOf" at its top level, and
// KORVEL_SCHEMA_REFS=inline's schemas hold no reference.
#include <gtest/gtest.h>

#include <string>

#include "spec_helpers.h"
#include "specloader/inline_refs.h"

namespace korvel::specloader {
namespace {

using testing::MustParse;
using testing::OneSchema;

std::string Body(std::string_view schema, bool required = false) {
  return std::string(R"j({"requestBody":{)j") + (required ? R"j("required":true,)j" : "") +
         R"j("content":{"application/json":{"schema":)j" + std::string(schema) + "}}}}";
}

TEST(CompositionTest, BodiesGiveArgumentsOrOneWholeBodyArgument) {
  constexpr const char* kComponents =
      R"j({"schemas":{"A":{"properties":{"a":{"type":"string"}},"required":["a"]},)j"
      R"j("B":{"properties":{"b":{"type":"integer"}}}}})j";
  struct Case {
    const char* name;
    std::string op;
    const char* want;
  } cases[] = {
      {"allOf of objects merges into the arguments",
       Body(R"j({"allOf":[{"$ref":"#/components/schemas/A"},{"$ref":"#/components/schemas/B"}]})j"),
       R"j({"properties":{"a":{"type":"string"},"b":{"type":"integer"}},"required":["a"],)j"
       R"j("type":"object"})j"},
      {"allOf with a member without properties is held whole",
       Body(R"j({"allOf":[{"$ref":"#/components/schemas/A"},{"required":["a"]}]})j", true),
       R"j({"definitions":{"A":{"properties":{"a":{"type":"string"}},"required":["a"]}},)j"
       R"j("properties":{"body":{"allOf":[{"$ref":"#/definitions/A"},{"required":["a"]}]}},)j"
       R"j("required":["body"],"type":"object"})j"},
      {"oneOf keeps its alternatives inside body",
       Body(R"j({"oneOf":[{"$ref":"#/components/schemas/A"},{"$ref":"#/components/schemas/B"}]})j"),
       R"j({"definitions":{"A":{"properties":{"a":{"type":"string"}},"required":["a"]},)j"
       R"j("B":{"properties":{"b":{"type":"integer"}}}},"properties":{"body":{"oneOf":[)j"
       R"j({"$ref":"#/definitions/A"},{"$ref":"#/definitions/B"}]}},"type":"object"})j"},
      {"anyOf beside a parameter named body goes to requestBody",
       R"j({"parameters":[{"name":"body","in":"query","schema":{"type":"string"}}],)j" +
           Body(R"j({"anyOf":[{"type":"string"},{"type":"object"}]})j").substr(1),
       R"j({"properties":{"body":{"type":"string"},"requestBody":{"anyOf":[{"type":"string"},)j"
       R"j({"type":"object"}]}},"type":"object"})j"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OneSchema(c.op, kComponents), c.want) << c.name;
  }
}

TEST(CompositionTest, AHeldBodyIsSentFromItsArgument) {
  auto specs = MustParse(
      R"j({"paths":{"/x":{"post":{"requestBody":{"content":{"application/json":{"schema":)j"
      R"j({"oneOf":[{"type":"object"},{"type":"array"}]}}}}}}}})j");
  ASSERT_EQ(specs.size(), 1u);
  EXPECT_EQ(specs[0].body.whole_argument, "body");
}

TEST(InlineReferencesTest, ReplacesReferencesAndCutsCycles) {
  struct Case {
    const char* name;
    const char* schema;
    const char* want;
  } cases[] = {
      {"no references", R"j({"properties":{"a":{"type":"string"}},"type":"object"})j",
       R"j({"properties":{"a":{"type":"string"}},"type":"object"})j"},
      {"a chain is expanded, a repeat expanded again",
       R"j({"definitions":{"P":{"properties":{"q":{"$ref":"#/definitions/Q"}}},"Q":{"type":"integer"}},)j"
       R"j("properties":{"p":{"$ref":"#/definitions/P"},"q":{"$ref":"#/definitions/Q"}},"type":"object"})j",
       R"j({"properties":{"p":{"properties":{"q":{"type":"integer"}}},"q":{"type":"integer"}},)j"
       R"j("type":"object"})j"},
      {"a cycle is cut at its second visit",
       R"j({"definitions":{"Node":{"properties":{"next":{"$ref":"#/definitions/Node"}},"type":"object"}},)j"
       R"j("properties":{"n":{"$ref":"#/definitions/Node"}},"type":"object"})j",
       R"j({"properties":{"n":{"properties":{"next":{"description":"Node (recursive)",)j"
       R"j("type":"object"}},"type":"object"}},"type":"object"})j"},
      {"a cycle through two definitions, entered at each",
       R"j({"definitions":{"A":{"items":{"$ref":"#/definitions/B"}},"B":{"items":{"$ref":"#/definitions/A"}}},)j"
       R"j("properties":{"a":{"$ref":"#/definitions/A"},"b":{"$ref":"#/definitions/B"}}})j",
       R"j({"properties":{"a":{"items":{"items":{"description":"A (recursive)","type":"object"}}},)j"
       R"j("b":{"items":{"items":{"description":"B (recursive)","type":"object"}}}}})j"},
      {"keywords beside a reference join it in allOf; an unknown one is dropped",
       R"j({"definitions":{"S":{"type":"string"}},"properties":{"s":{"$ref":"#/definitions/S",)j"
       R"j("description":"d"},"u":{"$ref":"#/definitions/Missing"},"x":{"$ref":"other.json"}}})j",
       R"j({"properties":{"s":{"allOf":[{"type":"string"}],"description":"d"},"u":{},"x":{}}})j"},
  };
  for (const Case& c : cases) {
    auto inlined = InlineReferences(c.schema);
    ASSERT_TRUE(inlined) << c.name;
    EXPECT_EQ(*inlined, c.want) << c.name;
  }
}

}  // namespace
}  // namespace korvel::specloader
