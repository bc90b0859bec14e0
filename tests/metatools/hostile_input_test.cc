// Hostile arguments through every meta-tool and a native tool: each call
// answers with a tool result (never a crash, never an error value), however
// deep, large, null or malformed its arguments are.
#include <gtest/gtest.h>

#include "facade_fixture.h"

namespace korvel::metatools {
namespace {

using testing::FacadeTest;
using testing::Spec;

// A tree definition that refers to itself, so schema depth never runs out.
constexpr const char* kTreeSchema =
    R"({"definitions":{"Tree":{"properties":{"kids":{"items":{"$ref":"#/definitions/Tree"},)"
    R"("type":"array"},"n":{"type":"number"}},"type":"object"}},"properties":{"id":)"
    R"({"type":"integer"},"n":{"type":"number"},"t":{"$ref":"#/definitions/Tree"}},)"
    R"("required":["id"],"type":"object"})";

// Wraps leaf in depth copies of open and close; Nested(2, "[", "null", "]") gives "[[null]]".
std::string Nested(int depth, const std::string& open, const std::string& leaf,
                   const std::string& close) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += leaf;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// Each test starts with one operation, plant, whose argument "t" follows the self-referring Tree
// schema, so arguments of any depth meet a schema just as deep.
class HostileInputTest : public FacadeTest {
 protected:
  HostileInputTest() {
    facade_->Update({Spec("plant", "POST", "/trees/{id}", {"trees"}, "Plant a tree.", kTreeSchema,
                          {"id"}, {"n"})});
  }
};

TEST_F(HostileInputTest, EveryToolAnswers) {
  client_->AllowAll();  // the operations called are answered "ok"
  // Four hundred levels of kids arrays, ending in an "n" that is a string where Tree wants a
  // number.
  const std::string deep_tree = Nested(400, R"({"kids":[)", R"({"n":"1"})", "]}");
  const std::string deep_list = Nested(900, "[", "null", "]");
  const std::string long_name(100000, 'p');
  // The cases cover top-level values that are not objects, all fields null, numbers out of range
  // or spelt as text, objects where scalars belong, ill-formed UTF-8 and very long names.
  const std::vector<std::string> args = {
      "null",
      "[]",
      "7",
      R"("text")",
      R"({"name":null,"arguments":null,"query":null,"category":null,"detail":null,)"
      R"("categories":null,"operations":null,"all":null})",
      R"({"name":"plant","arguments":{"id":"1","t":)" + deep_tree + "}}",
      R"({"name":"plant","arguments":{"id":)" + deep_list + R"(,"n":)" + deep_list + "}}",
      R"({"name":"plant","arguments":{"id":"NaN","n":"-Inf"}})",
      R"({"name":"plant","arguments":{"id":"1e999999","n":"0x1p99999"}})",
      R"({"name":"plant","arguments":{"id":1e300,"n":-1e308,"t":"{\"n\":\"nan\"}"}})",
      R"({"name":"plant","arguments":{"id":18446744073709551615,"n":-9223372036854775808}})",
      R"({"name":"plant","arguments":{"id":{"a":[null]},"n":[{},[]]}})",
      R"({"name":"plant","arguments":{"id":"../../x","n":"a&b=c#d"}})",
      "{\"name\":\"pl\xffnt\xc3\",\"query\":\"\xff\",\"category\":\"\xe2\x82\"}",
      R"({"name":")" + long_name + R"(","query":")" + long_name + R"("})",
      R"({"categories":)" + deep_list + R"(,"operations":[)" + deep_list + "]}",
      R"({"all":"TRUE","categories":"trees"})",
  };
  for (const char* tool :
       {"searchOperations", "describeOperation", "callOperation", "loadToolset", "unloadToolset"}) {
    for (const std::string& a : args) {
      mcp::ToolResult r = Call(tool, a);
      // Only a non-empty text is required; the message prints just the first 80 characters of the
      // argument.
      EXPECT_FALSE(r.text.empty()) << tool << " " << a.substr(0, 80);
    }
  }
  Call("loadToolset", R"({"operations":"plant"})");
  // Loading plant makes it a native tool; native results go unchecked, so this part only requires
  // every call to return.
  for (const std::string& a : args) CallNative("plant", a);
}

TEST_F(HostileInputTest, LongUnknownNamesAreRepeatedCut) {
  const std::string kEllipsis = "\u2026";
  // The name is 199 'q', then two two-byte "é", then 100000 more; the expected text keeps 199 'q'
  // and one "é", 200 characters, then the ellipsis, so the cut counts characters and does not
  // split the UTF-8 sequence.
  const std::string long_name = std::string(199, 'q') + "\u00e9\u00e9" + std::string(100000, 'q');
  for (const char* tool : {"describeOperation", "callOperation"}) {
    EXPECT_EQ(Call(tool, R"({"name":")" + long_name + R"("})").text,
              "Unknown operation \"" + std::string(199, 'q') + "\u00e9" + kEllipsis +
                  "\". Use searchOperations to find it.")
        << tool;
  }
  // Up to the cut a name is repeated whole.
  const std::string name200(200, 'q');
  // A name of exactly 200 characters comes back whole, so only longer names are cut.
  EXPECT_EQ(Call("describeOperation", R"({"name":")" + name200 + R"("})").text,
            "Unknown operation \"" + name200 + "\". Use searchOperations to find it.");
}

}  // namespace
}  // namespace korvel::metatools
