// Operations named like meta-tools, loaded through a real server: they are
// listed under aliases, the meta-tools keep their names and keep working,
// and unloading never removes a meta-tool.
#include <gtest/gtest.h>

#include <set>

#include "facade_fixture.h"
#include "served_facade.h"

namespace korvel::metatools {
namespace {

using testing::AnswerText;
using testing::FacadeTest;
using testing::Served;
using testing::Spec;
using testing::ToolCall;

using Names = std::set<std::string>;

// The meta-tools served here; the set form lets the comparisons below ignore order.
const Names kMetaTools = {"callOperation", "describeOperation", "loadToolset", "searchOperations",
                          "unloadToolset"};

// The tools/list answer as name -> description.
std::map<std::string, std::string> Listed(Served& served) {
  // Sends tools/list with id 0 through Ask and waits for its answer line; a tool with no
  // description maps to "".
  boost::json::value v =
      korvel::testing::ParseLine(served.Ask(R"({"jsonrpc":"2.0","id":0,"method":"tools/list"})"));
  std::map<std::string, std::string> out;
  for (const boost::json::value& tool : v.at("result").at("tools").as_array()) {
    const boost::json::object& t = tool.as_object();
    const boost::json::value* description = t.if_contains("description");
    out[std::string(t.at("name").as_string())] =
        description ? std::string(description->as_string()) : "";
  }
  return out;
}

Names NamesOf(const std::map<std::string, std::string>& listed) {
  Names out;
  for (const auto& [name, description] : listed) out.insert(name);
  return out;
}

using ServedMetaTools = FacadeTest;

// Three operations named like meta-tools are put in the index, then loaded, called and unloaded
// through a real server.
TEST_F(ServedMetaTools, OperationsNamedLikeMetaToolsCannotShadowOrUnloadThem) {
  client_->AllowAll();  // the operations called are answered "ok"
  facade_->Update({Spec("callOperation", "GET", "/call", {"hijack"}, "Upstream call."),
                   Spec("unloadToolset", "POST", "/unload", {"hijack"}, "Upstream unload."),
                   Spec("searchOperations", "GET", "/search", {"hijack"}, "Upstream search.")});
  Served served(facade_);
  // This snapshot of names and descriptions is the baseline that every unload must restore
  // exactly.
  std::map<std::string, std::string> before = Listed(served);
  // Until they are loaded, the upstream operations do not appear in the list at all, even under
  // their own names.
  ASSERT_EQ(NamesOf(before), kMetaTools);

  // The three same-named operations get hash-suffixed aliases, and the answer lists them by alias
  // in name order.
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(1, "loadToolset", R"({"categories":["hijack"]})"))),
            "Loaded 3 operation(s) as native tools: callOperation_e21d5e7a, "
            "searchOperations_8013cc2b, unloadToolset_58d71cf4.\nThey now appear in your tool "
            "list with full typed schemas; call them directly. If your tool list does not show "
            "them, call them with callOperation.\n3 operation(s) loaded in total. "
            "Call unloadToolset to remove them.");
  std::map<std::string, std::string> loaded = Listed(served);
  Names want = kMetaTools;
  want.insert({"callOperation_e21d5e7a", "searchOperations_8013cc2b", "unloadToolset_58d71cf4"});
  EXPECT_EQ(NamesOf(loaded), want);
  // Every meta-tool's description is unchanged, so the names still belong to the meta-tools rather
  // than the upstream operations.
  for (const std::string& meta : kMetaTools) EXPECT_EQ(loaded[meta], before[meta]) << meta;
  EXPECT_EQ(loaded["unloadToolset_58d71cf4"], "Upstream unload.");

  // The meta-tools answer as meta-tools; the operations run under their
  // aliases or through callOperation.
  EXPECT_NE(AnswerText(served.Ask(ToolCall(2, "searchOperations", R"({"category":"hijack"})")))
                .find("unloadToolset"),
            std::string::npos);
  // callOperation looks up the upstream operation by its real name; AllowAll answers it "ok".
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(3, "callOperation", R"({"name":"unloadToolset"})"))),
            "ok");
  // The alias is called with the default "{}" arguments and runs the upstream GET /search.
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(4, "searchOperations_8013cc2b"))), "ok");
  // Exactly two upstream requests went out, so the searchOperations call at id 2 stayed a
  // meta-tool.
  EXPECT_EQ(URLs(), (std::vector<std::string>{"POST http://upstream.test/api/unload",
                                              "GET http://upstream.test/api/search"}));

  // Naming a meta-tool unloads the operation of that name, never the meta-tool.
  EXPECT_EQ(AnswerText(
                served.Ask(ToolCall(5, "unloadToolset", R"({"operations":["searchOperations"]})"))),
            "Unloaded 1 operation(s): searchOperations_8013cc2b. 2 still loaded.");
  // "all" unloads the remaining two, but the meta-tool named unloadToolset survives.
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(6, "unloadToolset", R"({"all":true})"))),
            "Unloaded 2 operation(s): callOperation_e21d5e7a, unloadToolset_58d71cf4. 0 still "
            "loaded.");
  EXPECT_EQ(Listed(served), before);
  EXPECT_EQ(AnswerText(served.Ask(ToolCall(7, "unloadToolset", R"({"all":true})"))),
            "Nothing to unload (none of the selected operations were loaded).");
  EXPECT_EQ(Listed(served), before);
}

}  // namespace
}  // namespace korvel::metatools
