/*
 * Checks the describeOperation text and its parts. Describe resolves a name in an OperationIndex
 * and renders a signature, adding the pretty-printed schema and example arguments when detail is
 * exactly "full". UnknownOp builds the not-found message with suggestions, and TypeLabel,
 * Signature and ExampleArgs are called directly on decoded nodes or on the single operation that
 * One builds. Operations come from Spec through BuildOperationIndex, and arguments come from the
 * fixture's JSON parser, so no facade or network is involved.
 */
#include "metatools/describe.h"

#include <gtest/gtest.h>

#include "catalog/operation_index.h"
#include "facade_fixture.h"
#include "metatools/describe_operation.h"

namespace korvel::metatools {
namespace {

using catalog::BuildOperationIndex;
using catalog::DecodeNode;
using catalog::OperationIndex;
using testing::JSON;
using testing::Spec;

// Customer is reached only through a local $ref, and required lists status before customer, so the
// expected texts show a reference labelled by its definition name.
constexpr const char* kOrdersSchema =
    R"({"definitions":{"Customer":{"properties":{"id":{"type":"string"}},"type":"object"}},)"
    R"("properties":{"customer":{"$ref":"#/definitions/Customer"},"limit":{"type":"integer"},)"
    R"("status":{"description":"filter by status","enum":["open","closed"],"type":"string"}},)"
    R"("required":["status","customer"],"type":"object"})";

// Only the description's first line appears, and a property's own description follows an em dash
// after its required mark.
constexpr const char* kOrdersSignature =
    "listOrders  (GET /orders)\n"
    "List orders.\n"
    "Arguments:\n"
    "  customer: Customer (required)\n"
    "  limit: integer\n"
    "  status: {open|closed} (required) \u2014 filter by status\n";

// The example holds only the two required properties: customer is filled from its definition and
// status takes the first enum value, while the optional limit is left out.
constexpr const char* kOrdersFullTail = R"(
Schema:
{
  "definitions": {
    "Customer": {
      "properties": {
        "id": {
          "type": "string"
        }
      },
      "type": "object"
    }
  },
  "properties": {
    "customer": {
      "$ref": "#/definitions/Customer"
    },
    "limit": {
      "type": "integer"
    },
    "status": {
      "description": "filter by status",
      "enum": [
        "open",
        "closed"
      ],
      "type": "string"
    }
  },
  "required": [
    "status",
    "customer"
  ],
  "type": "object"
}

Example arguments:
{
  "customer": {
    "id": "..."
  },
  "status": "open"
}
)";

std::shared_ptr<const OperationIndex> Orders() {
  return BuildOperationIndex({Spec("listOrders", "GET", "/orders", {"orders"},
                                   "List orders.\n\nMore about orders.", kOrdersSchema)});
}

// An operation whose input schema is schema, for the renderers.
std::shared_ptr<const OperationIndex> One(const std::string& schema, std::string description = "") {
  return BuildOperationIndex({Spec("op", "POST", "/op", {}, std::move(description), schema)});
}

TEST(DescribeTest, WorkedExampleByteForByte) {
  auto index = Orders();
  // The spaces and newline around the name are trimmed before lookup.
  mcp::ToolResult sig = Describe(*index, JSON(R"({"name":" listOrders\n"})"));
  EXPECT_EQ(sig.text, kOrdersSignature);
  EXPECT_FALSE(sig.is_error);

  mcp::ToolResult full = Describe(*index, JSON(R"({"name":"listOrders","detail":"full"})"));
  EXPECT_EQ(full.text, std::string(kOrdersSignature) + kOrdersFullTail);
  EXPECT_FALSE(full.is_error);

  // Only the exact word selects the full text.
  for (const char* detail : {R"("FULL")", R"(" full")", "true", R"("signature")"}) {
    // Each detail is spliced in as raw JSON, so the loop covers a wrong case, a padded word, a
    // boolean and another word, and each falls back to the signature alone.
    std::string args = R"({"name":"listOrders","detail":)" + std::string(detail) + "}";
    EXPECT_EQ(Describe(*index, JSON(args)).text, kOrdersSignature) << detail;
  }
}

TEST(DescribeTest, AnAliasNamesItsOperation) {
  auto index = BuildOperationIndex({Spec("orders/list", "GET", "/orders", {}, "List orders.")});
  const std::string want = "orders/list  (GET /orders)\nList orders.\nArguments: none\n";
  // Both the operation name and its underscore alias, padded, resolve, and the text always prints
  // the operation name.
  for (const char* args : {R"({"name":"orders/list"})", R"({"name":" orders_list "})"}) {
    mcp::ToolResult r = Describe(*index, JSON(args));
    EXPECT_EQ(r.text, want) << args;
    EXPECT_FALSE(r.is_error) << args;
  }
  // Suggestions stay operation names.
  EXPECT_EQ(Describe(*index, JSON(R"({"name":"orders_lis"})")).text,
            "Unknown operation \"orders_lis\". Use searchOperations to find it.");
  // A prefix of orders/list draws it as a suggestion, while orders_lis, a prefix only of the
  // alias, draws none.
  EXPECT_EQ(Describe(*index, JSON(R"({"name":"orders/"})")).text,
            "Unknown operation \"orders/\". Use searchOperations to find it. Did you mean: "
            "orders/list?");
}

TEST(DescribeTest, UnknownNamesGetSuggestions) {
  auto index = BuildOperationIndex(
      {Spec("addPet", "POST", "/p"), Spec("getPet", "GET", "/p"), Spec("getPetById", "GET", "/p"),
       Spec("listStores", "GET", "/s"), Spec("updatePet", "PUT", "/p")});
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {"{}", "callOperation/describeOperation need a \"name\". Use searchOperations to find one."},
      {R"({"name":"  "})",
       "callOperation/describeOperation need a \"name\". Use searchOperations to find one."},
      {R"({"name":7})",
       "callOperation/describeOperation need a \"name\". Use searchOperations to find one."},
      {R"({"name":" pet "})",
       "Unknown operation \"pet\". Use searchOperations to find it. Did you mean: addPet, "
       "getPet, getPetById, updatePet?"},
      {R"({"name":"getpetbyidfast"})",
       "Unknown operation \"getpetbyidfast\". Use searchOperations to find it. Did you mean: "
       "getPet, getPetById?"},
      {R"({"name":"GETPET"})",
       "Unknown operation \"GETPET\". Use searchOperations to find it. Did you mean: getPet, "
       "getPetById?"},
      {R"({"name":"zebra\"\t"})",
       "Unknown operation \"zebra\\\"\". Use searchOperations to find it."},
      {R"({"name":"x\u0001"})", "Unknown operation \"x\\x01\". Use searchOperations to find it."},
  };
  // A missing, blank or non-string name gets the same request for a name. An unknown name is
  // quoted after trimming, with quotes backslash-escaped and byte 1 written as \x01. Suggestions
  // ignore case, and a name is offered both when it contains the query (pet) and when the query
  // contains it (getpetbyidfast).
  for (const auto& c : cases) {
    mcp::ToolResult r = Describe(*index, JSON(c.args));
    EXPECT_EQ(r.text, c.want) << c.args;
    EXPECT_TRUE(r.is_error) << c.args;
  }
}

TEST(DescribeTest, SuggestionsStopAtFive) {
  std::vector<specloader::ToolSpec> specs;
  for (const char* n : {"op1", "op2", "op3", "op4", "op5", "op6"})
    specs.push_back(Spec(n, "GET", "/"));
  // All six names contain OP once case is ignored, yet only the first five are listed; an empty
  // index leaves out the suggestion clause entirely.
  EXPECT_EQ(UnknownOp(*BuildOperationIndex(std::move(specs)), "OP"),
            "Unknown operation \"OP\". Use searchOperations to find it. Did you mean: op1, op2, "
            "op3, op4, op5?");
  EXPECT_EQ(UnknownOp(*BuildOperationIndex({}), "op"),
            "Unknown operation \"op\". Use searchOperations to find it.");
}

TEST(DescribeTest, TypeLabels) {
  struct Case {
    const char* schema;
    const char* want;
  } cases[] = {
      {R"({"enum":["two",10]})", "{two|10}"},
      {R"({"enum":[1000000,0.5,1e21,null,true,[1,"a"],{"b":1,"a":2}]})",
       R"({1000000|0.5|1e+21|null|true|[1,"a"]|{"a":2,"b":1}})"},
      {R"({"enum":[],"type":"string"})", "string"},
      {R"({"$ref":"#/definitions/Pet","type":"string"})", "Pet"},
      {R"({"$ref":"other.json#/Pet"})", "object"},
      {R"({"items":{"$ref":"#/definitions/Pet"},"type":"array"})", "Pet[]"},
      {R"({"items":{"items":{"type":"string"},"type":"array"},"type":"array"})", "string[][]"},
      {R"({"type":"array"})", "array"},
      {R"({"type":["string","null"]})", "string"},
      {R"({"anyOf":[{"type":"string"},{"type":"null"}]})", "string|null"},
      {R"({"anyOf":[{"type":"string"}],"oneOf":[{"type":"integer"},{}]})", "integer|any"},
      {R"({"properties":{"a":{}}})", "object"},
      {R"({"type":"Weird"})", "Weird"},
      {"{}", "any"},
      {"5", "any"},
  };
  for (const auto& c : cases) {
    // A non-empty enum wins and prints compact JSON with object keys sorted, while an empty enum
    // falls back to type. A local $ref beats type and any other reference reads object. Items add
    // [] per level, null drops from a type list but stays among anyOf members, oneOf replaces
    // anyOf, and an empty or non-object schema reads any.
    EXPECT_EQ(TypeLabel(*DecodeNode(JSON(c.schema))), c.want) << c.schema;
  }
}

TEST(DescribeTest, SignatureEdges) {
  EXPECT_EQ(Signature(*One(R"({"type":"object"})")->Find("op")),
            "op  (POST /op)\nArguments: none\n");
  // Unparseable schemas still render Arguments: none; leading blank lines of the description are
  // skipped and its first text line is trimmed.
  EXPECT_EQ(Signature(*One("not json", "\n\n  Makes an op.\nDetails")->Find("op")),
            "op  (POST /op)\nMakes an op.\nArguments: none\n");

  // Property docs contribute their first line; a non-string description is
  // ignored; a required name without a property is not listed.
  auto index = One(R"({"properties":{"b":{"description":"\n first\nsecond","type":"boolean"},)"
                   R"("a":{"description":5,"type":"string"}},"required":["ghost","b"]})");
  // Arguments are sorted by name although b comes first in the schema; ghost has no property, so
  // it is absent here even though ExampleArgs still fills it.
  EXPECT_EQ(Signature(*index->Find("op")),
            "op  (POST /op)\nArguments:\n  a: string\n  b: boolean (required) \u2014 first\n");
}

TEST(DescribeTest, ExampleArguments) {
  struct Case {
    const char* name;
    const char* schema;
    const char* want;
  } cases[] = {
      {"no required", R"({"properties":{"a":{"type":"string"}}})", "{}"},
      {"scalars",
       R"({"properties":{"b":{"type":"boolean"},"i":{"type":"integer"},)"
       R"("n":{"type":"number"},"s":{"type":"string"}},"required":["s","n","i","b"]})",
       R"({"b":false,"i":0,"n":0,"s":"..."})"},
      {"missing property, repeated name", R"({"required":["ghost","ghost"]})",
       R"({"ghost":"..."})"},
      {"enum first value",
       R"({"properties":{"e":{"enum":[3,"x"],"type":"string"}},)"
       R"("required":["e"]})",
       R"({"e":3})"},
      {"escaped text", R"({"properties":{"e":{"enum":["<a&b>"]}},"required":["e"]})",
       R"({"e":"\u003ca\u0026b\u003e"})"},
      {"object with all properties",
       R"({"properties":{"o":{"properties":{"y":{"type":"integer"},)"
       R"("x":{"items":{"type":"boolean"},"type":"array"}}}},)"
       R"("required":["o"]})",
       R"({"o":{"x":[false],"y":0}})"},
      {"alternatives skip null",
       R"({"definitions":{"P":{"type":"integer"}},"properties":)"
       R"({"p":{"oneOf":[{"type":"null"},{"$ref":"#/definitions/P"}]},)"
       R"("q":{"type":"array"}},"required":["p","q"]})",
       R"({"p":0,"q":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExampleArgs(*One(c.schema)->Find("op")), c.want) << c.name;
  }
}

TEST(DescribeTest, SelfReferenceEndsNineLevelsDown) {
  auto index =
      One(R"({"definitions":{"Tree":{"properties":{"child":{"$ref":"#/definitions/Tree"}},)"
          R"("type":"object"}},"properties":{"t":{"$ref":"#/definitions/Tree"}},)"
          R"("required":["t"]})");
  // t is rendered at depth 0 and each child one deeper; depth 9 is null.
  std::string want = R"({"t":)";
  // The loop opens the objects at depths 0 through 7, the literal is the depth-8 object whose
  // depth-9 child is null, and eight braces plus one close them and the argument object.
  for (int depth = 1; depth <= 8; ++depth) want += R"({"child":)";
  want += R"({"child":null})" + std::string(8, '}') + "}";
  EXPECT_EQ(ExampleArgs(*index->Find("op")), want);
}

}  // namespace
}  // namespace korvel::metatools
