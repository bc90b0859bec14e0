// loadToolset, unloadToolset and the native tools they register, against a
// sink that keeps the tool list as the MCP server does.
#include "metatools/toolsets.h"

#include <gtest/gtest.h>

#include <span>

#include "facade_fixture.h"
#include "metatools/args.h"

namespace korvel::metatools {
namespace {

using catalog::BuildOperationIndex;
using testing::FacadeTest;
using testing::FakeHttpClient;
using testing::JSON;
using testing::Spec;

using Names = std::vector<std::string>;

// The five meta-tools the sink holds whatever else is loaded, already in sorted order.
const Names kMetaTools = {"callOperation", "describeOperation", "loadToolset", "searchOperations",
                          "unloadToolset"};

// Returns names with more appended, sorted, for comparison against sink_.Names() regardless of the
// order of loading.
Names With(Names names, const Names& more) {
  names.insert(names.end(), more.begin(), more.end());
  std::sort(names.begin(), names.end());
  return names;
}

// The closing line of every successful load answer, with the running total of loaded operations.
std::string Total(int n) {
  return "\n" + std::to_string(n) +
         " operation(s) loaded in total. Call unloadToolset to remove them.";
}

// Text that follows the comma-separated list of newly loaded names in a load answer.
constexpr const char* kLoadedTail =
    ".\nThey now appear in your tool list with full typed schemas; call them directly. If your "
    "tool list does not show them, call them with callOperation.";

// One call of loadToolset or unloadToolset and what it leaves behind.
struct Step {
  // The arguments as JSON text, passed to the tool as they are.
  const char* args;
  std::string want;  // the answer's text
  Names loaded;      // the operations loaded afterwards, as native tools too
};

class ToolsetTest : public FacadeTest {
 protected:
  // Every ToolsetTest starts with the four pet and store operations in the index and nothing
  // loaded.
  ToolsetTest() { facade_->Update(Pets()); }

  // Calls tool with each step's arguments in turn; each answer is a success.
  void RunSteps(const std::string& tool, std::span<const Step> steps) {
    // For each step, the test checks the answer text, that it is not an error, the facade's loaded
    // names, and that the sink holds the meta-tools plus exactly those names.
    for (const auto& s : steps) {
      mcp::ToolResult r = Call(tool, s.args);
      EXPECT_EQ(r.text, s.want) << s.args;
      EXPECT_FALSE(r.is_error) << s.args;
      EXPECT_EQ(facade_->Loaded(), s.loaded) << s.args;
      EXPECT_EQ(sink_.Names(), With(kMetaTools, s.loaded)) << s.args;
    }
  }

  // get_path lets a test move getPet to a new path. addPet carries two tags, so it belongs to both
  // pets and admin.
  static std::vector<specloader::ToolSpec> Pets(std::string get_path = "/pets/{id}") {
    return {
        Spec("listPets", "GET", "/pets", {"pets"}, "List pets."),
        Spec("getPet", "GET", get_path, {"pets"}, "Get a pet.",
             R"({"properties":{"id":{"type":"integer"}},"required":["id"],"type":"object"})",
             {"id"}),
        Spec("addPet", "POST", "/pets", {"pets", "admin"}),
        Spec("listStores", "GET", "/stores", {"stores"}),
    };
  }
};

// Step 1 selects by a single category string plus a name already in it, which counts once. In step
// 3, 5 and "" are dropped without a report, "Pets" is unknown as category:Pets, the duplicate
// "nope" is reported twice, and admin resolves to the already loaded addPet.
TEST_F(ToolsetTest, LoadMessages) {
  const Step steps[] = {
      {R"({"categories":"pets","operations":["getPet"]})",
       "Loaded 3 operation(s) as native tools: addPet, getPet, listPets" +
           std::string(kLoadedTail) + Total(3),
       {"addPet", "getPet", "listPets"}},
      {R"({"operations":["listPets"]})",
       "No new tools loaded.\nAlready loaded: listPets." + Total(3),
       {"addPet", "getPet", "listPets"}},
      {R"({"categories":[5,"","stores","Pets","admin"],"operations":["nope","listStores","nope"]})",
       "Loaded 1 operation(s) as native tools: listStores" + std::string(kLoadedTail) +
           "\nAlready loaded: addPet.\nUnknown (skipped): category:Pets, nope, nope." + Total(4),
       {"addPet", "getPet", "listPets", "listStores"}},
  };
  RunSteps("loadToolset", steps);
  // The meta-tools, then the first and the third load: a load with nothing
  // new makes no AddTools call.
  EXPECT_EQ(sink_.add_calls(), 3);

  // The native tool carries the operation's summary as its description and the schema text
  // unchanged.
  std::optional<mcp::ServerTool> native = sink_.Find("getPet");
  ASSERT_TRUE(native.has_value());
  EXPECT_EQ(native->tool.description, "Get a pet.");
  EXPECT_EQ(native->tool.input_schema,
            R"({"properties":{"id":{"type":"integer"}},"required":["id"],"type":"object"})");
}

// Failed loads: {} and null both select nothing. Names differing by a leading space or by case are
// unknown and are appended after the "Nothing to load" text.
TEST_F(ToolsetTest, LoadErrorsChangeNothing) {
  const std::string nothing =
      "Nothing to load. Give \"categories\" and/or \"operations\" (see searchOperations).";
  struct Case {
    const char* args;
    std::string want;
  } cases[] = {
      {"{}", nothing},
      {"null", nothing},
      {R"({"categories":[" pets"],"operations":"GETPET"})",
       nothing + " Unknown: category: pets, GETPET."},
  };
  for (const auto& c : cases) {
    mcp::ToolResult r = Call("loadToolset", c.args);
    EXPECT_EQ(r.text, c.want) << c.args;
    EXPECT_TRUE(r.is_error) << c.args;
  }
  // A failed load leaves nothing loaded.
  EXPECT_TRUE(facade_->Loaded().empty());
  EXPECT_EQ(sink_.add_calls(), 1);  // the meta-tools only
}

// A facade that is never bound to a sink shows the order of checks: an empty index first, then an
// empty selection, then the missing sink.
TEST(ToolsetOrderTest, EmptyIndexThenSelectionThenSink) {
  auto client = std::make_shared<FakeHttpClient>();
  auto facade = Facade::New(std::make_shared<dispatcher::Dispatcher>("http://x", client));
  // Finds the tool by name among Tools() and runs its handler with a background context; an
  // unknown tool gives a default ToolResult.
  auto call = [&](const std::string& tool, const char* args) {
    for (const auto& t : facade->Tools()) {
      if (t.tool.name == tool) return *t.handler(Context::Background(), {tool, JSON(args)});
    }
    return mcp::ToolResult{};
  };
  // Unbound and empty: the empty index is reported first.
  mcp::ToolResult r = call("loadToolset", R"({"operations":"a"})");
  EXPECT_EQ(r.text, "No operations available yet \u2014 korvel-server is not reachable.");
  EXPECT_TRUE(r.is_error);

  // With one operation in the index, the empty-index check passes and the empty selection is
  // reported instead.
  facade->Update({Spec("a", "GET", "/a")});
  r = call("loadToolset", "{}");
  EXPECT_TRUE(r.text.starts_with("Nothing to load.")) << r.text;

  // The selection now resolves, so only the missing sink is left to fail, for loads and unloads
  // alike.
  for (const char* tool : {"loadToolset", "unloadToolset"}) {
    r = call(tool, R"({"operations":"a"})");
    EXPECT_EQ(r.text, "dynamic tool loading is not available on this server.") << tool;
    EXPECT_TRUE(r.is_error) << tool;
  }
  EXPECT_TRUE(facade->Loaded().empty());
}

// Loads all four operations before the unload steps. Step 2 shows that "all":"yes" does not select
// everything, and step 3 shows the same for "all":1, leaving only admin's addPet and the named
// listPets. Step 4 shows that "all":"TRUE" does select everything.
TEST_F(ToolsetTest, UnloadMessages) {
  Call("loadToolset", R"({"categories":["pets","stores"]})");
  const Step steps[] = {
      {"{}",
       "Nothing to unload (none of the selected operations were loaded).",
       {"addPet", "getPet", "listPets", "listStores"}},
      {R"({"operations":["nope"],"all":"yes"})",
       "Nothing to unload (none of the selected operations were loaded).",
       {"addPet", "getPet", "listPets", "listStores"}},
      {R"({"categories":"admin","operations":["listPets","nope"],"all":1})",
       "Unloaded 2 operation(s): addPet, listPets. 2 still loaded.",
       {"getPet", "listStores"}},
      {R"({"all":"TRUE","operations":"nothing"})",
       "Unloaded 2 operation(s): getPet, listStores. 0 still loaded.",
       {}},
      {R"({"all":true})", "Nothing to unload (none of the selected operations were loaded).", {}},
  };
  RunSteps("unloadToolset", steps);
  EXPECT_EQ(sink_.delete_calls(), 2);  // only unloads that removed something
}

TEST_F(ToolsetTest, NativeToolsCoerceAndDispatchWithoutHelp) {
  client_->AllowAll();  // the operations called are answered "ok"
  Call("loadToolset", R"({"operations":["getPet","addPet"]})");
  // The string " 5 " is coerced to the integer 5 and lands in the path.
  mcp::ToolResult ok = CallNative("getPet", R"({"id":" 5 "})");
  EXPECT_EQ(ok.text, "ok");
  EXPECT_EQ(URLs(), (Names{"GET http://upstream.test/api/pets/5"}));

  // A native call checks no required argument and adds no help; it leaves
  // callOperation's count alone.
  client_->Respond([](const http::HttpRequest&) {
    return FakeHttpClient::ApiError(409, "409 Conflict", "CONFLICT", "exists");
  });
  // The first callOperation failure for addPet ends with a pointer to the full schema.
  EXPECT_TRUE(CallOp("addPet").text.ends_with("for the full schema."));
  // Even a JSON array as arguments reaches the upstream, which answers with the 409.
  mcp::ToolResult native = CallNative("addPet", "[]");
  EXPECT_EQ(native.text, "[CONFLICT] exists");
  EXPECT_TRUE(native.is_error);
  // The second callOperation failure differs from the first, since the native failure between them
  // was not counted.
  EXPECT_TRUE(CallOp("addPet").text.starts_with("[CONFLICT] exists\n\n--- arguments ---\n"));
}

// The fields a client forwarded with a call go with that call's request as
// its own credentials, whichever tool runs the operation.
TEST_F(ToolsetTest, ACallsForwardedFieldsAreItsRequestsCredentials) {
  // Three calls of getPet through three routes, each with its own or no caller credentials.
  client_->AllowAll();
  Call("loadToolset", R"({"operations":["getPet"]})");
  const CallerCredentials alice{{{"Authorization", "Bearer alice"}}};
  const CallerCredentials bob{{{"Authorization", "Bearer bob"}, {"X-Team", "b"}}};
  // This call runs through the native tool's handler directly, with alice's fields.
  sink_.Find("getPet")->handler(Context::Background(), {"getPet", JSON(R"({"id":1})"), alice});
  // This one runs through the callOperation meta-tool, with bob's fields.
  MetaTool("callOperation")
      .handler(Context::Background(),
               {"callOperation", JSON(R"({"name":"getPet","arguments":{"id":2}})"), bob});
  // CallNative passes no credentials, so this request carries none.
  CallNative("getPet", R"({"id":3})");
  std::vector<http::HttpRequest> sent = client_->requests();
  // The requests are recorded in call order, so each index matches one route above.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].credential_headers, alice.fields);
  EXPECT_EQ(sent[1].credential_headers, bob.fields);
  EXPECT_TRUE(sent[2].credential_headers.empty());
}

TEST_F(ToolsetTest, UpdateRefreshesAndDropsLoadedTools) {
  client_->AllowAll();  // the operations called are answered "ok"
  Call("loadToolset", R"({"operations":["getPet","listStores"]})");
  // Keeps a copy of getPet's tool from before the update, handler included.
  std::optional<mcp::ServerTool> before = sink_.Find("getPet");

  // getPet moves to a new path; listStores disappears.
  std::vector<specloader::ToolSpec> next = Pets("/v2/pets/{id}");
  // Dropping the last spec removes listStores from the next index.
  next.pop_back();
  facade_->Update(std::move(next));

  // getPet stays loaded under its new definition, and listStores is dropped without any unload
  // call.
  EXPECT_EQ(facade_->Loaded(), (Names{"getPet"}));
  EXPECT_EQ(sink_.Names(), With(kMetaTools, {"getPet"}));
  CallNative("getPet", R"({"id":"3"})");
  EXPECT_EQ(URLs(), (Names{"GET http://upstream.test/api/v2/pets/3"}));

  // A tool made earlier keeps its own operation until it is replaced.
  auto old = before->handler(Context::Background(), {"getPet", JSON(R"({"id":4})")});
  EXPECT_TRUE(old.has_value());
  EXPECT_EQ(URLs().back(), "GET http://upstream.test/api/pets/4");

  // listStores is neither loaded nor known any longer, so unloading it removes nothing.
  EXPECT_EQ(Call("unloadToolset", R"({"operations":"listStores"})").text,
            "Nothing to unload (none of the selected operations were loaded).");

  // An index without any loaded operation clears them all.
  facade_->Update({});
  EXPECT_TRUE(facade_->Loaded().empty());
  EXPECT_EQ(sink_.Names(), kMetaTools);
}

// An operation named callOperation is loaded under a hash-suffixed alias, and the meta-tool's own
// entry keeps its description.
TEST_F(ToolsetTest, OperationNamedLikeAMetaToolGetsAnAlias) {
  facade_->Update({Spec("callOperation", "GET", "/call", {}, "Upstream call.")});
  EXPECT_EQ(Call("loadToolset", R"({"operations":"callOperation"})").text,
            "Loaded 1 operation(s) as native tools: callOperation_e21d5e7a" +
                std::string(kLoadedTail) + Total(1));
  EXPECT_EQ(sink_.Names(), With(kMetaTools, {"callOperation_e21d5e7a"}));
  EXPECT_EQ(sink_.Find("callOperation_e21d5e7a")->tool.description, "Upstream call.");
  EXPECT_EQ(sink_.Find("callOperation")->tool.description,
            MetaTool("callOperation").tool.description);

  EXPECT_EQ(Call("unloadToolset", R"({"all":true})").text,
            "Unloaded 1 operation(s): callOperation_e21d5e7a. 0 still loaded.");
  EXPECT_EQ(sink_.Names(), kMetaTools);
}

// Twilio-like argument names that some model APIs refuse: the native tool
// offers aliases ("page[size]" would be "page_size", which another argument
// has), and every calling tool takes either name and sends the real one.
TEST_F(ToolsetTest, ArgumentAliasesRoundTrip) {
  // "EndTime<" is offered as EndTime_lt. "page[size]" takes a hash-suffixed alias because
  // page_size is already another argument's name, and "required" is renamed too.
  client_->AllowAll();
  facade_->Update({Spec("listCalls", "GET", "/calls", {}, "List calls.",
                        R"({"properties":{"EndTime<":{"type":"string"},"page[size]":)"
                        R"({"type":"integer"},"page_size":{"type":"string"}},)"
                        R"("required":["EndTime<"],"type":"object"})",
                        {}, {"EndTime<", "page[size]", "page_size"})});
  Call("loadToolset", R"({"operations":["listCalls"]})");
  EXPECT_EQ(sink_.Find("listCalls")->tool.input_schema,
            R"({"properties":{"EndTime_lt":{"type":"string"},"page_size":{"type":"string"},)"
            R"("page_size_97d3fbc9":{"type":"integer"}},"required":["EndTime_lt"],)"
            R"("type":"object"})");
  // A call by aliases goes out under the real names, URL-encoded, and the string "2" is sent as
  // given.
  EXPECT_EQ(CallNative("listCalls", R"({"EndTime_lt":"a","page_size_97d3fbc9":"2"})").text, "ok");
  // callOperation accepts the alias in place of the real name.
  EXPECT_EQ(CallOp("listCalls", R"({"EndTime_lt":"b"})").text, "ok");
  // It also accepts the real names, and page_size stays its own argument.
  EXPECT_EQ(CallOp("listCalls", R"({"EndTime<":"c","page_size":"x"})").text, "ok");
  EXPECT_EQ(URLs(), (Names{"GET http://upstream.test/api/calls?EndTime%3C=a&page%5Bsize%5D=2",
                           "GET http://upstream.test/api/calls?EndTime%3C=b",
                           "GET http://upstream.test/api/calls?EndTime%3C=c&page_size=x"}));
  // Required by either name.
  EXPECT_TRUE(CallOp("listCalls", "{}").text.starts_with("missing required argument(s): EndTime<"));

  // describeOperation shows both names; the full schema keeps the real ones.
  EXPECT_EQ(Call("describeOperation", R"({"name":"listCalls"})").text,
            "listCalls  (GET /calls)\nList calls.\nArguments:\n"
            "  EndTime< (alias EndTime_lt): string (required)\n"
            "  page[size] (alias page_size_97d3fbc9): integer\n"
            "  page_size: string\n");
  // The full detail shows the schema with the real names, not the aliases.
  EXPECT_NE(Call("describeOperation", R"({"name":"listCalls","detail":"full"})")
                .text.find(R"("EndTime<": {)"),
            std::string::npos);
}

// GitHub-like names: every one needs an alias, and two collide.
class AliasedToolsetTest : public FacadeTest {
 protected:
  // Every AliasedToolsetTest starts with the three repo and pull operations in the index.
  AliasedToolsetTest() { facade_->Update(Repos()); }

  // Each name holds a slash, and the loads below show it shown with an underscore in its place.
  static std::vector<specloader::ToolSpec> Repos() {
    return {
        Spec("repos/get", "GET", "/repos/{repo}", {"repos"}, "", R"({"type":"object"})", {"repo"}),
        Spec("repos/list", "GET", "/repos", {"repos"}),
        Spec("pulls/get", "GET", "/pulls", {"pulls"}),
    };
  }
};

TEST_F(AliasedToolsetTest, MessagesAndToolListUseTheAliases) {
  client_->AllowAll();  // the operations called are answered "ok"
  const Step loads[] = {
      {R"({"categories":"repos"})",
       "Loaded 2 operation(s) as native tools: repos_get, repos_list" + std::string(kLoadedTail) +
           Total(2),
       {"repos/get", "repos/list"}},
      {R"({"operations":["repos/get","pulls/get","repos_list"]})",
       "Loaded 1 operation(s) as native tools: pulls_get" + std::string(kLoadedTail) +
           "\nAlready loaded: repos_get, repos_list." + Total(3),
       {"pulls/get", "repos/get", "repos/list"}},
  };
  // "operations" takes a name or an alias (repos_list is loaded already).
  for (const Step& s : loads) {
    // Answers name operations by alias, while Loaded() keeps the real names.
    EXPECT_EQ(Call("loadToolset", s.args).text, s.want) << s.args;
    EXPECT_EQ(facade_->Loaded(), s.loaded) << s.args;
  }
  EXPECT_EQ(sink_.Names(), With(kMetaTools, {"pulls_get", "repos_get", "repos_list"}));
  // The native tool is called by its alias, and the path parameter is filled as usual.
  CallNative("repos_get", R"({"repo":"r1"})");
  EXPECT_EQ(URLs(), (Names{"GET http://upstream.test/api/repos/r1"}));

  // "operations" takes a name or an alias; both of one operation count once.
  const Step unloads[] = {
      {R"({"operations":["repos_get","repos/get","repos/list"]})",
       "Unloaded 2 operation(s): repos_get, repos_list. 1 still loaded.",
       {"pulls/get"}},
      {R"({"operations":"pulls_get"})", "Unloaded 1 operation(s): pulls_get. 0 still loaded.", {}},
  };
  // Each step removes exactly the named operations, whether they are given by alias or by real
  // name.
  for (const Step& s : unloads) {
    EXPECT_EQ(Call("unloadToolset", s.args).text, s.want) << s.args;
    EXPECT_EQ(facade_->Loaded(), s.loaded) << s.args;
  }
  EXPECT_EQ(sink_.Names(), kMetaTools);
}

TEST_F(AliasedToolsetTest, RefreshMovesAToolWhoseAliasChanged) {
  client_->AllowAll();  // the operations called are answered "ok"
  // Loads two operations so that a refresh has loaded tools to move.
  Call("loadToolset", R"({"operations":["pulls/get","repos/get"]})");
  int deletes = sink_.delete_calls();

  // A new operation shares pulls/get's alias, so both get hashed ones.
  std::vector<specloader::ToolSpec> next = Repos();
  // "pulls.get" would take the same alias as pulls/get, so both get hashed aliases.
  next.push_back(Spec("pulls.get", "GET", "/pulls2", {"pulls"}));
  facade_->Update(next);
  EXPECT_EQ(facade_->Loaded(), (Names{"pulls/get", "repos/get"}));
  // The loaded pulls/get is now listed under its hashed alias, and repos_get is unchanged.
  EXPECT_EQ(sink_.Names(), With(kMetaTools, {"pulls_get_fafbf4b4", "repos_get"}));
  // Moving a tool to a new name deletes its old entry in exactly one delete call.
  EXPECT_EQ(sink_.delete_calls(), deletes + 1);
  CallNative("pulls_get_fafbf4b4");
  EXPECT_EQ(URLs(), (Names{"GET http://upstream.test/api/pulls"}));

  // And back again when it goes.
  facade_->Update(Repos());
  EXPECT_EQ(sink_.Names(), With(kMetaTools, {"pulls_get", "repos_get"}));
  EXPECT_EQ(Call("unloadToolset", R"({"operations":"pulls_get"})").text,
            "Unloaded 1 operation(s): pulls_get. 1 still loaded.");
}

// Categories resolve in the given order: u gives c, then t gives a and b in name order even though
// b was defined first. The named a and c are already in and count once. The non-string {} is
// dropped, while unresolved entries keep duplicates, with unknown categories prefixed "category:".
TEST(SelectionTest, ListParametersAndOrder) {
  auto index = BuildOperationIndex(
      {Spec("b", "GET", "/", {"t"}), Spec("a", "GET", "/", {"t"}), Spec("c", "GET", "/", {"u"})});
  Selection sel = ResolveSelection(
      *index, JSON(R"({"categories":["u",{},"x","t"],"operations":["a","zz","c","zz"]})"));
  EXPECT_EQ(sel.names, (Names{"c", "a", "b"}));
  EXPECT_EQ(sel.unresolved, (Names{"category:x", "zz", "zz"}));

  // ListArg gives an empty list for an empty string, a number, an object or null, and also when
  // the arguments themselves are an array rather than an object.
  for (const char* args : {R"({"categories":""})", R"({"categories":7})", R"({"categories":{}})",
                           R"({"categories":null})", "[]"}) {
    EXPECT_TRUE(ListArg(JSON(args), "categories").empty()) << args;
  }
}

}  // namespace
}  // namespace korvel::metatools
