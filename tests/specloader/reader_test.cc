/*
 * Checks ReadDocument, which turns spec bytes into a JSON tree: text the JSON parser accepts goes
 * through it, and text it rejects is read as YAML with core-schema scalar rules. Tree renders the
 * result as compact JSON or as the error text, so each case compares one string. The cases also
 * cover duplicate keys, surrogate escapes, and documents built to exhaust memory or the stack.
 */
#include "specloader/reader.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json_text.h"

namespace korvel::specloader {
namespace {

// The prefixes tell a failed read apart from a tree that json::Write could not print.
std::string Tree(std::string_view bytes) {
  auto tree = ReadDocument(bytes);
  if (!tree) return "error: " + tree.error().message();
  auto text = json::Write(tree->root);
  return text ? *text : "unwritable: " + text.error().message();
}

// Only the lowercase, capitalized and all-uppercase spellings of null, true and false are special,
// so yes, on and mixed case stay strings. Integers up to the unsigned 64-bit maximum stay exact,
// one more becomes a rounded double, mapping keys of any scalar type become strings, and only the
// first of several documents is read.
TEST(ReaderTest, YAMLScalarsFollowTheCoreSchema) {
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"[~, null, Null, NULL, nULL, '', \"null\"]", R"([null,null,null,null,"nULL","","null"])"},
      {"a:\nb: ~\n", R"({"a":null,"b":null})"},
      {"[true, True, TRUE, false, False, FALSE, tRUE, yes, on, n]",
       R"([true,true,true,false,false,false,"tRUE","yes","on","n"])"},
      {"[0, -12, +7, 012, 0o17, 0x1F, 0x, 1_000, 9223372036854775807, -9223372036854775808]",
       R"([0,-12,7,12,15,31,"0x","1_000",9223372036854775807,-9223372036854775808])"},
      {"[18446744073709551615, 18446744073709551616]",
       R"([18446744073709551615,18446744073709552000])"},
      {"[1.5, -.5, +2., 1e3, 1.0, 6.02E+23, 1.2.3, .e1, 'x1.5']",
       R"([1.5,-0.5,2,1000,1,6.02e+23,"1.2.3",".e1","x1.5"])"},
      {"['1', \"true\", 'a''b', \"tab\\tand \\u00e9\"]", R"(["1","true","a'b","tab\tand é"])"},
      {"[!!str 5, !!str true, !!int \"7\", !!float 3, !!bool \"false\", !!null '', !local 1]",
       R"(["5","true",7,3,false,null,"1"])"},
      {"200: ok\n1.0: one\ntrue: yes\n~: nothing\n'q': quoted\n",
       R"({"1.0":"one","200":"ok","null":"nothing","q":"quoted","true":"yes"})"},
      {"text: |\n  line one\n  line two\nfolded: >\n  a\n  b\n",
       R"({"folded":"a b\n","text":"line one\nline two\n"})"},
      {"base: &b {x: 1, y: [a]}\ncopy: *b\nkey: &k name\n*k : v\n",
       R"({"base":{"x":1,"y":["a"]},"copy":{"x":1,"y":["a"]},"key":"name","name":"v"})"},
      {"--- {a: 1}\n--- {b: 2}\n", R"({"a":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Tree(c.yaml), c.want) << c.yaml;
}

TEST(ReaderTest, JSONGoesThroughTheJSONParser) {
  // A repeated key is an error in YAML but keeps the last value in JSON.
  EXPECT_EQ(Tree(R"({"a": 1, "b": [1.0, -0, 1e2], "a": 2})"), R"({"a":2,"b":[1,0,100]})");
  EXPECT_EQ(Tree("a: 1\na: 2\n"),
            "error: parse spec: line 2, column 1: duplicate mapping key \"a\"");
  // Not JSON, but YAML: the flow mapping's missing value is null.
  EXPECT_EQ(Tree(R"({"a": })"), R"({"a":null})");
}

TEST(ReaderTest, LoneSurrogateEscapesInJSONReadAsReplacementCharacters) {
  // An unpaired surrogate escape becomes the three-byte replacement sequence, while a proper pair
  // joins into one four-byte character.
  EXPECT_EQ(Tree(R"({"d": "a\ud800b", "e": "\udc00", "pair": "\ud83d\ude00"})"),
            "{\"d\":\"a\xef\xbf\xbd"
            "b\",\"e\":\"\xef\xbf\xbd\",\"pair\":\"\xf0\x9f\x98\x80\"}");
}

TEST(ReaderTest, HostileYAMLFailsCleanly) {
  // Each of the lists b to j holds ten aliases of the one before, so j alone would expand to ten
  // to the tenth x values; the reader must refuse instead of building them.
  std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) laughs += (i ? ", *" : "*") + prev;
    laughs += "]\n";
  }
  std::string got = Tree(laughs);
  EXPECT_TRUE(got.starts_with("error: parse spec: line ")) << got;
  EXPECT_TRUE(got.ends_with(": aliases expand the document too much")) << got;

  // An alias inside its own anchored node would expand forever, so it is refused.
  EXPECT_EQ(Tree("&a [1, *a]"),
            "error: parse spec: line 1, column 8: alias refers to a node that contains it");
  // Deeper than the JSON parser allows, so it goes to the YAML reader.
  got = Tree(std::string(1500, '[') + std::string(1500, ']'));
  EXPECT_TRUE(got.starts_with("error: parse spec: ")) << got;
  std::string block;
  // Each line is indented one space more than the last, giving 1100 nested block mappings.
  for (int i = 0; i < 1100; ++i) block += std::string(i, ' ') + "k:\n";
  got = Tree(block);
  EXPECT_TRUE(got.starts_with("error: parse spec: line ")) << got;
  EXPECT_TRUE(got.ends_with(": nesting too deep")) << got;
}

}  // namespace
}  // namespace korvel::specloader
