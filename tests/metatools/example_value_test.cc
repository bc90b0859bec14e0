/*
 * Pins down the values Placeholder builds from a schema. Strings follow format, length and simple
 * patterns, numbers land inside their bounds, and arrays repeat their item up to caps. Objects
 * gather properties, required names and allOf members, and references are followed through a
 * NodeMap of definitions. Each value is written as compact JSON and compared as text, so expected
 * objects list their keys sorted.
 */
#include "metatools/example_value.h"

#include <gtest/gtest.h>

#include "facade_fixture.h"
#include "util/json_text.h"

namespace korvel::metatools {
namespace {

using catalog::DecodeNode;
using testing::JSON;

// The example value of schema, written as compact JSON, with the
// definitions defs (an object of definition name to schema).
std::string Example(const char* schema, const char* defs = "{}") {
  // Each top-level definition is decoded and stored under its bare name, which is what the
  // #/definitions/ references below resolve against.
  catalog::NodeMap map;
  boost::json::value definitions = JSON(defs);
  for (const auto& kv : definitions.as_object())
    map[std::string(kv.key())] = DecodeNode(kv.value());
  // The decoded schema's temporary lives until the end of the full expression, so the raw pointer
  // passed to Placeholder stays valid while the value is written.
  return json::Write(Placeholder(DecodeNode(JSON(schema)).get(), map, 0)).value();
}

struct Case {
  const char* name;
  const char* schema;
  const char* want;
  // Most cases need no definitions, so the default is an empty object.
  const char* defs = "{}";
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Example(c.schema, c.defs), c.want) << c.name;
}

TEST(ExampleValueTest, StringsTakeTheirFormatLengthsAndPattern) {
  // A known format yields a fixed sample even without a type, and an unknown one falls back to
  // dots. minLength pads and maxLength cuts, but a minLength past the cap or lengths of the wrong
  // kind are ignored. A supported pattern repeats a matching character up to minLength. "..."
  // survives a pattern it matches, and an unsupported pattern leaves the default.
  Check({
      {"uuid", R"({"type":"string","format":"uuid"})", R"("3fa85f64-5717-4562-b3fc-2c963f66afa6")"},
      {"date-time", R"({"type":"string","format":"date-time"})", R"("2024-01-01T00:00:00Z")"},
      {"date", R"({"type":"string","format":"date"})", R"("2024-01-01")"},
      {"time", R"({"type":"string","format":"time"})", R"("00:00:00Z")"},
      {"email", R"({"type":"string","format":"email"})", R"("user@example.com")"},
      {"uri", R"({"type":"string","format":"uri"})", R"("https://example.com")"},
      {"hostname", R"({"type":"string","format":"hostname"})", R"("example.com")"},
      {"ipv4", R"({"type":"string","format":"ipv4"})", R"("192.0.2.1")"},
      {"ipv6", R"({"type":"string","format":"ipv6"})", R"("2001:db8::1")"},
      {"byte", R"({"type":"string","format":"byte"})", R"("ZXhhbXBsZQ==")"},
      {"no type, a format", R"({"format":"uuid"})", R"("3fa85f64-5717-4562-b3fc-2c963f66afa6")"},
      {"unknown format", R"({"type":"string","format":"password"})", R"("...")"},
      {"minLength", R"({"type":"string","minLength":5})", R"(".....")"},
      {"maxLength", R"({"type":"string","maxLength":2})", R"("..")"},
      {"maxLength 0", R"({"type":"string","maxLength":0})", R"("")"},
      {"minLength past the cap", R"({"type":"string","minLength":2000})", R"("...")"},
      {"lengths of the wrong kind", R"({"type":"string","minLength":-4,"maxLength":"1"})",
       R"("...")"},
      {"pattern of letters", R"({"type":"string","pattern":"^[a-z]+$"})", R"("a")"},
      {"pattern of digits", R"({"type":"string","pattern":"^\\d{3}$"})", R"("000")"},
      {"pattern and minLength", R"({"type":"string","pattern":"^[a-z]+$","minLength":4})",
       R"("aaaa")"},
      {"pattern that ... matches", R"({"type":"string","pattern":"^[^/]+$"})", R"("...")"},
      {"pattern outside the subset", R"({"type":"string","pattern":"(?=x)a"})", R"("...")"},
      {"format value the pattern matches",
       R"({"type":"string","format":"date-time","pattern":"^\\d{4}-\\d{2}-\\d{2}T"})",
       R"("2024-01-01T00:00:00Z")"},
  });
}

TEST(ExampleValueTest, NumbersLieInsideTheirBounds) {
  // Zero is used when allowed; otherwise the nearest allowed value. An exclusive maximum of -0.5
  // gives -1, an integer minimum of 1.5 rounds up to 2, open bounds 0 and 0.5 give 0.25, and
  // multipleOf 5 above 3 gives 5.
  Check({
      {"minimum above 0", R"({"type":"integer","minimum":1})", "1"},
      {"minimum below 0", R"({"type":"integer","minimum":-5})", "0"},
      {"maximum below 0", R"({"type":"integer","maximum":-3})", "-3"},
      {"exclusive minimum", R"({"type":"integer","exclusiveMinimum":0})", "1"},
      {"exclusive maximum", R"({"type":"integer","exclusiveMaximum":-0.5})", "-1"},
      {"fractional minimum of an integer", R"({"type":"integer","minimum":1.5})", "2"},
      {"fractional minimum of a number", R"({"type":"number","minimum":0.5})", "0.5"},
      {"close open bounds", R"({"type":"number","exclusiveMinimum":0,"exclusiveMaximum":0.5})",
       "0.25"},
      {"multipleOf", R"({"type":"integer","minimum":3,"multipleOf":5})", "5"},
      {"minimum of the wrong kind", R"({"type":"integer","minimum":"5"})", "0"},
  });
}

TEST(ExampleValueTest, ArraysHoldTheirItemCount) {
  Check({
      {"minItems", R"({"type":"array","items":{"type":"integer","minimum":2},"minItems":3})",
       "[2,2,2]"},
      {"maxItems 0", R"({"type":"array","items":{"type":"integer"},"maxItems":0})", "[]"},
      {"minItems without items", R"({"type":"array","minItems":2})", R"(["...","..."])"},
  });
  std::string many = Example(R"({"type":"array","items":{"type":"boolean"},"minItems":1000})");
  EXPECT_EQ(JSON(many).as_array().size(), kMaxExampleItems);
  // Nested, the copies would multiply: 32 of 32 of 32 strings of 1,000.
  std::string nested =
      Example(R"({"type":"array","minItems":32,"items":{"type":"array","minItems":32,"items":)"
              R"({"type":"array","minItems":32,"items":{"type":"string","minLength":1000}}}})");
  // Uncapped, 32 × 32 × 32 strings of 1,000 characters would make 32,768,000 bytes; the repetition
  // bound keeps the text under twice kMaxRepeatedBytes.
  EXPECT_LT(nested.size(), 2 * kMaxRepeatedBytes);
}

TEST(ExampleValueTest, TheSchemasOwnValueComesFirstWhenItFits) {
  // const comes before example, examples, default and the first enum value. A candidate is taken
  // only if its type, enum, bounds, format, pattern and required members all fit; otherwise the
  // value is generated.
  Check({
      {"example before default and enum",
       R"({"type":"string","example":"abc","default":"d","enum":["x","abc"]})", R"("abc")"},
      {"examples before default", R"({"type":"string","examples":["e1"],"default":"d"})",
       R"("e1")"},
      {"default before enum", R"({"type":"string","default":"d","enum":["x","d"]})", R"("d")"},
      {"const first", R"({"const":"fixed","example":"other"})", R"("fixed")"},
      {"an example not in the enum", R"({"type":"string","example":"q","enum":["x","y"]})",
       R"("x")"},
      {"an example of another type", R"({"type":"integer","example":"12"})", "0"},
      {"an example out of bounds", R"({"type":"integer","example":0,"minimum":1})", "1"},
      {"an example of another format",
       R"({"type":"string","format":"date","example":"2020-01-01T00:00:00Z"})", R"("2024-01-01")"},
      {"an example the pattern refuses", R"({"type":"string","pattern":"^\\d+$","example":"x"})",
       R"("0")"},
      {"an example without a required member",
       R"({"type":"object","example":{"a":1},"required":["b"]})", R"({"b":"..."})"},
      {"an object example", R"({"type":"object","example":{"b":[1]},"required":["b"]})",
       R"({"b":[1]})"},
  });
}

TEST(ExampleValueTest, ObjectsHoldEveryPropertyAndRequiredName) {
  // A required name without a property gets the string placeholder, and nested required names are
  // filled too, with n raised to its minimum 7.
  Check({
      {"required name without a property",
       R"({"type":"object","properties":{"a":{"type":"integer"}},"required":["a","b"]})",
       R"({"a":0,"b":"..."})"},
      {"nested required members",
       R"({"properties":{"inner":{"properties":{"n":{"type":"integer","minimum":7}},)"
       R"("required":["n","m"]}}})",
       R"({"inner":{"m":"...","n":7}})"},
      {"the type null", R"({"type":"null"})", "null"},
  });
}

TEST(ExampleValueTest, AllOfMembersJoinOrStandIn) {
  // A lone reference in allOf stands in for the schema, and a typed wrapper takes its member's
  // format. In joined objects the outer a stays boolean over Base's integer a, b takes Base's
  // email format, c comes from the second member, and z gets dots.
  Check({
      {"a wrapped reference", R"({"allOf":[{"$ref":"#/definitions/Id"}],"description":"x"})",
       R"("3fa85f64-5717-4562-b3fc-2c963f66afa6")", R"({"Id":{"type":"string","format":"uuid"}})"},
      {"a typed wrapper", R"({"type":"string","allOf":[{"format":"date"}]})", R"("2024-01-01")"},
      {"joined objects",
       R"({"type":"object","properties":{"a":{"type":"boolean"}},"required":["b","z"],)"
       R"("allOf":[{"$ref":"#/definitions/Base"},{"properties":{"c":{"type":"integer"}}}]})",
       R"({"a":false,"b":"user@example.com","c":0,"z":"..."})",
       R"({"Base":{"properties":{"a":{"type":"integer"},"b":{"format":"email"}}}})"},
  });
}

TEST(ExampleValueTest, ReferencesIntoADefinitionAreFollowed) {
  // The JSON Pointer escapes ~0 and ~1 read as ~ and /, so a~0~1b names a~/b and its maxLength 1
  // gives one dot; paths that reach nothing give the empty object.
  const char* defs =
      R"({"Video":{"properties":{"id":{"type":"integer","minimum":1}}},)"
      R"("List":{"items":{"allOf":[{"type":"boolean"}]}},"a~/b":{"type":"string","maxLength":1}})";
  Check({
      {"a property", R"({"$ref":"#/definitions/Video/properties/id"})", "1", defs},
      {"items and an allOf member", R"({"$ref":"#/definitions/List/items/allOf/0"})", "false",
       defs},
      {"an escaped name", R"({"$ref":"#/definitions/a~0~1b"})", R"(".")", defs},
      {"nothing there", R"({"$ref":"#/definitions/Video/properties/nope"})", "{}", defs},
      {"past the end of a list", R"({"$ref":"#/definitions/List/items/allOf/1"})", "{}", defs},
  });
}

}  // namespace
}  // namespace korvel::metatools
