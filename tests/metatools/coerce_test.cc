/*
 * Tests Coerce, which turns argument values, mostly strings, toward the types that the operation's
 * root schema declares for its properties, and the strict ParseInteger and ParseFloat it relies
 * on. Typed prints a result with its JSON kind marked, so a failed conversion that leaves a string
 * can be told apart from a converted number. CoerceV wraps one property schema, plus optional
 * definitions, into a root schema, coerces one argument and prints it, which keeps the case table
 * to one line per case. The other tests cover the depth limit, the rule that only root properties
 * are coerced, and definitions shared across one index.
 */
#include "metatools/coerce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "catalog/operation_index.h"
#include "facade_fixture.h"
#include "specloader/parse.h"
#include "util/value_text.h"

namespace korvel::metatools {
namespace {

namespace bj = boost::json;
using catalog::BuildOperationIndex;
using catalog::DecodeSchemaRoot;
using catalog::Operation;
using catalog::SchemaRoot;
using testing::JSON;

// A value's text with its kind, so an integer 42 and a double 42 differ:
// i42, d42, "s", true, null, [..], {..}.
std::string Typed(const bj::value& v) {
  // Marking the kind is what tells the cases apart: an integer prints as i42, a double as d plus
  // ValueText (as in d3.5, d+Inf or dNaN), and a string stays quoted.
  switch (v.kind()) {
    case bj::kind::int64:
      return "i" + std::to_string(v.get_int64());
    case bj::kind::double_:
      return "d" + ValueText(v);
    case bj::kind::string:
      return "\"" + std::string(v.get_string()) + "\"";
    case bj::kind::array: {
      std::string out = "[";
      // The "[" already in out makes its size 1, so a comma goes before every element except the
      // first.
      for (const auto& e : v.get_array()) out += (out.size() > 1 ? "," : "") + Typed(e);
      return out + "]";
    }
    case bj::kind::object: {
      std::string out = "{";
      for (const auto& m : v.get_object()) {
        // Keys are printed without quotes, so a coerced object reads like {n:i4,x:"4"}.
        out += (out.size() > 1 ? "," : "") + std::string(m.key()) + ":" + Typed(m.value());
      }
      return out + "}";
    }
    // Booleans and null come out as ValueText prints them, which is how the table expects true and
    // null.
    default:
      return ValueText(v);
  }
}

// Coerces the argument "v" of an operation whose only property "v" has the
// given schema, with the given definitions.
std::string CoerceV(const std::string& schema, const std::string& value,
                    const std::string& defs = "{}") {
  // The definitions go under "definitions", so "#/definitions/Name" references in a case resolve.
  // For example, schema {"type":"integer"} with no defs gives
  // {"definitions":{},"properties":{"v":{"type":"integer"}}}.
  SchemaRoot root =
      DecodeSchemaRoot(R"({"definitions":)" + defs + R"(,"properties":{"v":)" + schema + "}}");
  bj::object args;
  args["v"] = JSON(value);
  // Coerce takes the arguments by value and returns them. Reading with operator[] relies on v
  // still being in the result.
  bj::object out = Coerce(std::move(args), root);
  return Typed(out["v"]);
}

struct CoerceCase {
  const char* name;
  const char* schema;
  const char* value;  // JSON text
  const char* want;   // Typed form
  // By default there are no definitions, so a $ref in a case dangles unless it gives its own.
  const char* defs = "{}";
};

// An integer schema tries ParseInteger first and then ParseFloat, so "9223372036854775808" and
// "3.5" become doubles. A number schema rejects overflow such as "1e400" and keeps the string, but
// accepts underflow as 0. Member names match case-insensitively, even the long s, but type values
// do not: "Integer" converts nothing. With an empty type list, properties make the value an
// object, while "type":null does not. A dangling ref still parses object text.
TEST(CoerceTest, ConvertsTowardsTheDeclaredType) {
  const CoerceCase cases[] = {
      // integer: integer parse first, then float parse, else unchanged
      {"int digits", R"({"type":"integer"})", R"("42")", "i42"},
      {"int spaces", R"({"type":"integer"})", R"(" 7 ")", "i7"},
      {"int unicode spaces", R"({"type":"integer"})", "\"\u00a042\u2003\"", "i42"},
      {"int plus sign", R"({"type":"integer"})", R"("+12")", "i12"},
      {"int min", R"({"type":"integer"})", R"("-9223372036854775808")", "i-9223372036854775808"},
      {"int over range", R"({"type":"integer"})", R"("9223372036854775808")",
       "d9223372036854776000"},
      {"int fraction", R"({"type":"integer"})", R"("3.5")", "d3.5"},
      {"int exponent", R"({"type":"integer"})", R"("1e3")", "d1000"},
      {"int two signs", R"({"type":"integer"})", R"("+-5")", R"("+-5")"},
      {"int separators", R"({"type":"integer"})", R"("1_000")", R"("1_000")"},
      {"int word", R"({"type":"integer"})", R"("abc")", R"("abc")"},
      {"int number kept", R"({"type":"integer"})", "5.5", "d5.5"},
      // number: float syntax only
      {"num decimal", R"({"type":"number"})", R"("2.50")", "d2.5"},
      {"num empty", R"({"type":"number"})", R"("")", R"("")"},
      {"num overflow", R"({"type":"number"})", R"("1e400")", R"("1e400")"},
      {"num neg overflow", R"({"type":"number"})", R"("-1e400")", R"("-1e400")"},
      {"num underflow", R"({"type":"number"})", R"("1e-400")", "d0"},
      {"num hex", R"({"type":"number"})", R"("0x1.8p1")", "d3"},
      {"num hex without exponent", R"({"type":"number"})", R"("0x10")", R"("0x10")"},
      {"num leading point", R"({"type":"number"})", R"(".5")", "d0.5"},
      {"num trailing point", R"({"type":"number"})", R"("5.")", "d5"},
      {"num lone point", R"({"type":"number"})", R"(".")", R"(".")"},
      {"num bare exponent", R"({"type":"number"})", R"("1e")", R"("1e")"},
      {"num inner space", R"({"type":"number"})", R"("1 2")", R"("1 2")"},
      {"num inf", R"({"type":"number"})", R"("Inf")", "d+Inf"},
      {"num infinity", R"({"type":"number"})", R"("-INFINITY")", "d-Inf"},
      {"num nan", R"({"type":"number"})", R"("nAn")", "dNaN"},
      {"num signed nan", R"({"type":"number"})", R"("+nan")", R"("+nan")"},
      {"num partial infinity", R"({"type":"number"})", R"("infin")", R"("infin")"},
      {"num bool kept", R"({"type":"number"})", "true", "true"},
      // boolean: trimmed, lower-cased, exactly true or false
      {"bool upper", R"({"type":"boolean"})", R"(" TRUE ")", "true"},
      {"bool mixed", R"({"type":"boolean"})", R"("False")", "false"},
      {"bool yes", R"({"type":"boolean"})", R"("yes")", R"("yes")"},
      {"bool one text", R"({"type":"boolean"})", R"("1")", R"("1")"},
      {"bool one number", R"({"type":"boolean"})", "1", "i1"},
      // string: never touched
      {"string kept", R"({"type":"string"})", R"(" 42 ")", R"(" 42 ")"},
      // arrays: lists and JSON text of lists, elements coerced
      {"array text", R"({"type":"array","items":{"type":"integer"}})", R"("[1,\"2\"]")", "[i1,i2]"},
      {"array list", R"({"type":"array","items":{"type":"integer"}})", R"(["3"," 4"])", "[i3,i4]"},
      {"array not json", R"({"type":"array","items":{"type":"integer"}})", R"("1,2")", R"("1,2")"},
      {"array not wrapped", R"({"type":"array","items":{"type":"integer"}})", "5", "i5"},
      {"array null text", R"({"type":"array"})", R"(" null ")", "null"},
      {"array object text", R"({"type":"array"})", R"("{}")", R"("{}")"},
      // objects: objects and JSON text of objects, declared members coerced
      {"object text", R"({"type":"object","properties":{"n":{"type":"integer"}}})",
       R"("{\"n\":\"4\",\"x\":\"4\"}")", R"({n:i4,x:"4"})"},
      {"object null text", R"({"type":"object"})", R"("null")", "null"},
      {"object list text", R"({"type":"object"})", R"("[1]")", R"("[1]")"},
      // primary type from type lists, nulls and case
      {"type list", R"({"type":["null","integer"]})", R"("42")", "i42"},
      {"type list only null", R"({"type":["null"]})", R"("42")", R"("42")"},
      {"type list takes null", R"({"type":["integer","null"]})", "null", "null"},
      {"type list object", R"({"type":["object","null"],"properties":{"n":{"type":"integer"}}})",
       R"("{\"n\":\"4\"}")", "{n:i4}"},
      {"type list object null text", R"({"type":["object","null"]})", R"("null")", "null"},
      {"type empty list with props", R"({"type":[],"properties":{"a":{}}})", R"("{\"a\":1}")",
       "{a:i1}"},
      {"type null", R"({"type":null,"properties":{"a":{}}})", R"("{}")", R"("{}")"},
      {"type other case", R"({"type":"Integer"})", R"("42")", R"("42")"},
      {"member name case", R"({"TYPE":"integer"})", R"("42")", "i42"},
      {"member name folds long s", "{\"type\":\"array\",\"item\u017f\":{\"type\":\"integer\"}}",
       R"(["1"])", "[i1]"},
      // references and alternatives
      {"ref", R"({"$ref":"#/definitions/Count"})", R"("9")", "i9",
       R"({"Count":{"type":"integer"}})"},
      {"dangling ref is object", R"({"$ref":"#/definitions/Count"})", R"("{\"a\":1}")", "{a:i1}"},
      {"dangling ref other text", R"({"$ref":"#/definitions/Count"})", R"("9")", R"("9")"},
      {"anyOf skips null", R"({"anyOf":[{"type":"null"},{"type":"boolean"}]})", R"("true")",
       "true"},
      {"oneOf before anyOf", R"({"oneOf":[{"type":"null"}],"anyOf":[{"type":"boolean"}]})",
       R"("true")", R"("true")"},
      {"oneOf picks ref", R"({"oneOf":[{"type":"null"},{"$ref":"#/definitions/N"}]})", R"("2")",
       "i2", R"({"N":{"type":"integer"}})"},
      {"reference cycle", R"({"$ref":"#/definitions/A"})", R"("{\"a\":\"1\"}")", R"({a:"1"})",
       R"({"A":{"$ref":"#/definitions/B"},"B":{"$ref":"#/definitions/A"}})"},
      {"reference cycle other", R"({"$ref":"#/definitions/A"})", R"("9")", R"("9")",
       R"({"A":{"$ref":"#/definitions/B"},"B":{"$ref":"#/definitions/A"}})"},
      {"schema not object", "true", R"("42")", R"("42")"},
  };
  // The case name goes on any failure, since the table is too long to spot a row by its values.
  for (const auto& c : cases) {
    EXPECT_EQ(CoerceV(c.schema, c.value, c.defs), c.want) << c.name;
  }
}

// Builds {"type":"array","items":...} nested depth times around an integer
// schema, and a value of lists nested as deep holding the string "1".
std::pair<std::string, std::string> NestedLists(int depth) {
  // At depth 0 you get the bare integer schema and the string "1". Each loop adds one array layer
  // to both.
  std::string schema = R"({"type":"integer"})", value = R"("1")";
  for (int i = 0; i < depth; ++i) {
    schema = R"({"type":"array","items":)" + schema + "}";
    value = "[" + value + "]";
  }
  return {schema, value};
}

// Sixteen layers of lists still coerce the innermost "1" to i1. At seventeen the lists stay, but
// the innermost string is left as it is, so the limit counts levels below the argument.
TEST(CoerceTest, StopsSixteenLevelsBelowTheArgument) {
  auto [schema16, value16] = NestedLists(16);
  EXPECT_EQ(CoerceV(schema16, value16), std::string(16, '[') + "i1" + std::string(16, ']'));
  auto [schema17, value17] = NestedLists(17);
  EXPECT_EQ(CoerceV(schema17, value17), std::string(17, '[') + "\"1\"" + std::string(17, ']'));
}

TEST(CoerceTest, OnlyRootPropertiesAreCoerced) {
  // "b" lives only in a root allOf (an unflattened body): not coerced.
  SchemaRoot root = DecodeSchemaRoot(
      R"({"allOf":[{"properties":{"b":{"type":"integer"}}}],"properties":{"a":{"type":"integer"}}})");
  bj::object out = Coerce(JSON(R"({"a":"1","b":"2","c":"3"})").as_object(), root);
  EXPECT_EQ(Typed(out), R"({a:i1,b:"2",c:"3"})");

  // A schema with no properties, text that is not JSON and a root that is an array all decode
  // without failing and leave the arguments as they are.
  for (const char* schema : {R"({"type":"object"})", "not json", "[]"}) {
    bj::object args = JSON(R"({"a":"1"})").as_object();
    EXPECT_EQ(Typed(Coerce(args, DecodeSchemaRoot(schema))), R"({a:"1"})") << schema;
  }
  // Empty arguments give back an empty object.
  EXPECT_TRUE(Coerce({}, root).empty());
}

// ParseInteger takes the whole text as a signed int64. Leading zeros and "-0" are fine, but
// whitespace, a lone sign, hex, an exponent and one below the int64 minimum are not. Coerce trims
// before calling it, which is why " 7 " converts above.
TEST(CoerceTest, NumberParsersMatchTheirContracts) {
  EXPECT_EQ(ParseInteger("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseInteger("-0"), 0);
  EXPECT_EQ(ParseInteger("007"), 7);
  for (const char* bad : {"", "+", "-", " 1", "1 ", "0x1", "1e3", "-9223372036854775809"}) {
    EXPECT_FALSE(ParseInteger(bad).has_value()) << bad;
  }
  // ParseFloat covers the whole double range, including subnormals and hex with a p exponent. It
  // rejects overflow such as "1.8e308", "nan(1)", commas and surrounding space.
  EXPECT_EQ(ParseFloat("1.7976931348623157e308"), std::numeric_limits<double>::max());
  EXPECT_EQ(ParseFloat("-0x1p-2"), -0.25);
  EXPECT_EQ(ParseFloat("4.9e-324"), 4.9e-324);  // subnormal
  EXPECT_EQ(ParseFloat("1E+2"), 100);
  for (const char* bad : {"", "+", "e5", "0x.p1", "0x1p", "1.8e308", "nan(1)", "1,5", " 1"}) {
    EXPECT_FALSE(ParseFloat(bad).has_value()) << bad;
  }
}

// A definition that several operations reach is decoded once per index, and
// coercion through it works the same from every operation.
TEST(CoerceTest, OperationsOfOneIndexShareDecodedDefinitions) {
  // Operations a and b both reference D0, which references D1, so D1 is reached only through D0.
  auto specs = specloader::Parse(
      R"({"paths":{"/a":{"post":{"operationId":"a","requestBody":{"content":)"
      R"({"application/json":{"schema":{"$ref":"#/components/schemas/D0"}}}}}},)"
      R"("/b":{"post":{"operationId":"b","requestBody":{"content":)"
      R"({"application/json":{"schema":{"$ref":"#/components/schemas/D0"}}}}}}},)"
      R"("components":{"schemas":{"D0":{"properties":{"n":{"$ref":"#/components/schemas/D1"}}},)"
      R"("D1":{"properties":{"count":{"type":"integer"}}}}}})");
  ASSERT_TRUE(specs.has_value());
  auto index = BuildOperationIndex(std::move(*specs));
  const Operation* a = index->Find("a");
  const Operation* b = index->Find("b");
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // D1 is in a's definitions even though a references it only through D0.
  ASSERT_TRUE(a->schema.defs.contains("D1"));
  // Compares the D1 entries that the two operations hold and expects them equal.
  EXPECT_EQ(a->schema.defs.at("D1"), b->schema.defs.at("D1"));
  for (const Operation* op : {a, b}) {
    bj::object args = JSON(R"({"n":{"count":"7"}})").get_object();
    // The count member is reached through two references, D0 and then D1, and still becomes an
    // integer from either operation.
    EXPECT_EQ(Typed(Coerce(std::move(args), op->schema)), "{n:{count:i7}}") << op->spec.name;
  }
}

}  // namespace
}  // namespace korvel::metatools
