// MakePortable, one schema object per case: what strict validators and
// model APIs refuse goes, what they take stays.
#include "specloader/portable_schema.h"

#include <gtest/gtest.h>

#include "util/json_text.h"

namespace korvel::specloader {
namespace {

// A label printed on failure, one schema as JSON text, and the exact text expected after
// MakePortable.
struct Case {
  const char* name;
  const char* schema;
  const char* want;
};

// Expected outputs are compared as json::Write prints them, so keys appear in byte order whatever
// order the input used. Per the cases, a missing type is inferred from the keywords, with object
// keywords winning over array ones, and allOf members are narrowed to the type around them. Values
// under default and enum are not treated as schemas, so extensions inside them stay.
constexpr Case kCases[] = {
    {"a standard schema stays",
     R"({"type":"string","format":"date-time","minLength":1,"examples":["x"],"deprecated":true})",
     R"({"deprecated":true,"examples":["x"],"format":"date-time","minLength":1,"type":"string"})"},
    {"example becomes examples", R"({"type":"integer","example":3})",
     R"({"examples":[3],"type":"integer"})"},
    {"an examples list wins over example", R"({"type":"integer","example":3,"examples":[4]})",
     R"({"examples":[4],"type":"integer"})"},
    {"OpenAPI keywords and extensions go",
     R"({"type":"object","discriminator":{"propertyName":"k"},"xml":{"name":"a"},)"
     R"("externalDocs":{"url":"u"},"x-go-name":"A","nullable":"yes","properties":{}})",
     R"({"properties":{},"type":"object"})"},
    {"a format no validator knows goes", R"({"type":"integer","format":"unix-time"})",
     R"({"type":"integer"})"},
    {"escapes Unicode mode refuses", R"({"type":"string","pattern":"^[a-z\\-\\:]+\\-\\.\\%$"})",
     R"({"pattern":"^[a-z\\-:]+-\\.%$","type":"string"})"},
    {"a keyword for another type goes",
     R"({"type":"string","uniqueItems":true,"minimum":1,"properties":{"a":{}},"pattern":"a"})",
     R"({"pattern":"a","type":"string"})"},
    {"number keywords apply to integers", R"({"type":["integer","null"],"minimum":1})",
     R"({"minimum":1,"type":["integer","null"]})"},
    {"a type is inferred from the keywords", R"({"properties":{"a":{"maxLength":3}}})",
     R"({"properties":{"a":{"maxLength":3,"type":"string"}},"type":"object"})"},
    {"an object's keywords win", R"({"items":{},"required":["a"]})",
     R"({"properties":{"a":{}},"required":["a"],"type":"object"})"},
    {"a numeric format names a number", R"({"format":"int64"})",
     R"({"format":"int64","type":"integer"})"},
    {"no typed keyword, no type", R"({"description":"d","enum":[1,"a"]})",
     R"({"description":"d","enum":[1,"a"]})"},
    {"members take the type around them",
     R"({"type":"string","allOf":[{"maxLength":2},{"type":["object","string"],"properties":{}}]})",
     R"({"allOf":[{"maxLength":2},{"type":"string"}],"type":"string"})"},
    {"a property's schema does not take its holder's type",
     R"({"type":"object","properties":{"a":{"minimum":0}}})",
     R"({"properties":{"a":{"minimum":0,"type":"number"}},"type":"object"})"},
    {"required names missing from properties are declared",
     R"({"type":"object","properties":{"a":{}},"required":["a","b"]})",
     R"({"properties":{"a":{},"b":{}},"required":["a","b"],"type":"object"})"},
    {"definitions and values are walked as schemas and values",
     R"({"definitions":{"D":{"x-a":1,"minItems":1}},"default":{"x-a":1},"enum":[{"example":1}]})",
     R"({"default":{"x-a":1},"definitions":{"D":{"minItems":1,"type":"array"}},)"
     R"("enum":[{"example":1}]})"},
};

// MakePortable edits the parsed tree in place; the test then writes it back out and compares the
// text. A case that fails to parse ends the whole test through ASSERT_TRUE.
TEST(MakePortableTest, Keywords) {
  for (const Case& c : kCases) {
    auto schema = json::Parse(c.schema);
    ASSERT_TRUE(schema) << c.name;
    MakePortable(*schema);
    // value() assumes that writing a tree that was just parsed succeeds.
    EXPECT_EQ(json::Write(*schema).value(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace korvel::specloader
