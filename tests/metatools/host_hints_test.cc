// What hosts decide by: tool annotations and titles, the split calling
// tools, and the KORVEL_TOOLS tools listed from the start.
#include <gtest/gtest.h>

#include "facade_fixture.h"
#include "metatools/annotations.h"
#include "metatools/table.h"

namespace korvel::metatools {
namespace {

using catalog::Operation;
using testing::FakeHttpClient;
using testing::FakeSink;
using testing::JSON;
using testing::Spec;

// The hints as one text: r(ead-only) d(estructive) i(dempotent) o(pen
// world), upper case for true, lower for false, "-" when unset.
std::string Hints(const mcp::ToolAnnotations& a) {
  // A set hint prints its letter upper-cased for true and as given for false, and an unset one
  // prints -.
  auto one = [](const std::optional<bool>& v, char c) {
    return !v ? '-' : *v ? static_cast<char>(std::toupper(c)) : c;
  };
  return {one(a.read_only, 'r'), one(a.destructive, 'd'), one(a.idempotent, 'i'),
          one(a.open_world, 'o')};
}

// Summary and description both take summary, so with no summary the title can fall back only to
// the name; tool_name is the name unchanged.
Operation Op(std::string name, std::string method, std::string summary = "",
             specloader::HintOverrides hints = {}) {
  Operation op;
  op.spec = Spec(name, std::move(method), "/x");
  op.spec.summary = summary;
  op.spec.description = summary;
  op.spec.hints = hints;
  op.tool_name = std::move(name);
  return op;
}

TEST(NativeAnnotationsTest, ByMethodAndOverride) {
  struct Case {
    Operation op;
    const char* want;
  } cases[] = {
      {Op("getBook", "GET"), "R-IO"},
      {Op("headBook", "HEAD"), "R-IO"},
      {Op("optionsBook", "OPTIONS"), "R-IO"},
      {Op("putBook", "PUT"), "rDIO"},
      {Op("deleteBook", "DELETE"), "rDIO"},
      {Op("patchBook", "PATCH"), "rDiO"},
      {Op("sendMail", "POST", "Send a mail"), "rDiO"},
      {Op("createBook", "POST"), "rdiO"},
      {Op("post_books", "POST", "Adds a book to the catalogue"), "rdiO"},
      {Op("address_update", "POST", "Update an address"), "rDiO"},  // "address" is not "add"
      {Op("createBook", "PATCH"), "rDiO"},                          // only a POST creates
      {Op("search", "POST", "Search", {.read_only = true, .destructive = false}), "RdiO"},
      {Op("purge", "GET", "", {.destructive = true, .idempotent = false, .open_world = false}),
       "RDio"},
  };
  // GET, HEAD and OPTIONS are read-only, idempotent and open-world with destructive unset. PUT and
  // DELETE are destructive and idempotent, and PATCH is destructive but not idempotent. A POST is
  // non-destructive only when its name or summary reads as creating or adding, matched as a whole
  // word, so address does not count. A PATCH named create stays destructive. Each override field
  // replaces only its own hint.
  for (const Case& c : cases) {
    EXPECT_EQ(Hints(NativeAnnotations(c.op)), c.want) << c.op.spec.method << " " << c.op.spec.name;
  }
}

TEST(NativeAnnotationsTest, TitleIsTheSummarysFirstLineCut) {
  // The title is the summary's first line with HTML tags removed, and 100 letters are cut to 80
  // plus an ellipsis. Without a summary it comes from the description, and without either from the
  // name.
  Operation plain = Op("getBook", "GET", "Get one <b>book</b>\nby its id");
  EXPECT_EQ(NativeTitle(plain), "Get one book");
  Operation long_one = Op("x", "GET", std::string(100, 'a'));
  EXPECT_EQ(NativeTitle(long_one), std::string(80, 'a') + "\u2026");
  Operation none = Op("listThings", "GET");
  EXPECT_EQ(NativeTitle(none), "listThings");
  Operation description_only = Op("x", "GET");
  description_only.spec.description = "From the description";
  EXPECT_EQ(NativeTitle(description_only), "From the description");
}

// Every meta-tool carries a title and its hints.
TEST(MetaToolAnnotationsTest, EveryRowHasATitleAndHints) {
  struct Want {
    const char* name;
    const char* hints;
  } wants[] = {
      {"searchOperations", "R--o"}, {"describeOperation", "R--o"}, {"callOperation", "rD-O"},
      {"readOperation", "R-IO"},    {"writeOperation", "rD-O"},    {"loadToolset", "rdIo"},
      {"unloadToolset", "rdIo"},
  };
  // Rows from both modes are keyed by name, so a tool offered in both counts once and the map must
  // end with exactly the seven wanted names.
  std::map<std::string, const MetaTool*> rows;
  for (CallTools calls : {CallTools::kSingle, CallTools::kSplit}) {
    for (const MetaTool& row : MetaTools(calls)) rows[row.definition.name] = &row;
  }
  ASSERT_EQ(rows.size(), std::size(wants));
  for (const Want& w : wants) {
    const mcp::Tool& tool = rows.at(w.name)->definition;
    EXPECT_FALSE(tool.title.empty()) << w.name;
    EXPECT_EQ(Hints(tool.annotations), w.hints) << w.name;
  }
  // loadToolset is flagged as changing the tool list and callOperation is not.
  EXPECT_TRUE(rows.at("loadToolset")->changes_tool_list);
  EXPECT_FALSE(rows.at("callOperation")->changes_tool_list);
}

// With split calling tools no description sends the agent to callOperation,
// which is not offered then.
TEST(MetaToolAnnotationsTest, SplitDescriptionsNameTheSplitTools) {
  for (const MetaTool& row : MetaTools(CallTools::kSplit)) {
    EXPECT_EQ(row.definition.description.find("callOperation"), std::string::npos)
        << row.definition.name;
  }
}

class SplitTest : public ::testing::Test {
 protected:
  SplitTest()
      : client_(std::make_shared<FakeHttpClient>()),
        facade_(Facade::New(
            std::make_shared<dispatcher::Dispatcher>("http://upstream.test/api", client_),
            {.calls = CallTools::kSplit})) {
    // The two operations are loaded before Bind, and the fake client is given only the two URLs
    // they reach.
    facade_->Update({Spec("getBook", "GET", "/books/1"), Spec("createBook", "POST", "/books")});
    facade_->Bind(&sink_);
    client_->AllowOnly(
        {"GET http://upstream.test/api/books/1", "POST http://upstream.test/api/books"});
  }

  mcp::ToolResult Call(const std::string& tool, std::string_view args) {
    for (auto& t : facade_->Tools()) {
      if (t.tool.name == tool) return *t.handler(Context::Background(), {tool, JSON(args)});
    }
    ADD_FAILURE() << "no tool " << tool;
    return {};
  }

  std::shared_ptr<FakeHttpClient> client_;
  FakeSink sink_;
  std::shared_ptr<Facade> facade_;
};

TEST_F(SplitTest, OffersReadAndWriteInPlaceOfCall) {
  std::vector<std::string> names;
  for (const auto& t : facade_->Tools()) names.push_back(t.tool.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"searchOperations", "describeOperation", "readOperation",
                                      "writeOperation", "loadToolset", "unloadToolset"}));
}

TEST_F(SplitTest, EachRunsItsKindAndRefusesTheOther) {
  struct Case {
    const char* tool;
    const char* op;
    const char* refusal;  // empty: it runs
  } cases[] = {
      {"readOperation", "getBook", ""},
      {"writeOperation", "createBook", ""},
      {"readOperation", "createBook",
       "createBook is a POST operation: readOperation runs only GET operations. "
       "Call it with writeOperation."},
      {"writeOperation", "getBook",
       "getBook is a GET operation: writeOperation runs only operations that may change data. "
       "Call it with readOperation."},
  };
  for (const Case& c : cases) {
    // The request count taken before each call shows whether that call reached the API: a refusal
    // leaves it unchanged and a run adds exactly one.
    const size_t sent = client_->requests().size();
    mcp::ToolResult result = Call(c.tool, std::string(R"({"name":")") + c.op + R"("})");
    if (*c.refusal) {
      EXPECT_TRUE(result.is_error) << c.tool << " " << c.op;
      EXPECT_EQ(result.text, c.refusal);
      EXPECT_EQ(client_->requests().size(), sent) << "a refused call reached the API";
    } else {
      EXPECT_FALSE(result.is_error) << c.tool << " " << c.op << ": " << result.text;
      EXPECT_EQ(client_->requests().size(), sent + 1);
    }
  }
}

TEST_F(SplitTest, TextsNameTheToolAsked) {
  // Guidance texts follow the mode, naming readOperation and writeOperation where the single mode
  // would name callOperation.
  EXPECT_TRUE(Call("searchOperations", R"({"query":"book"})")
                  .text.ends_with("readOperation(name, arguments) or writeOperation(name, "
                                  "arguments) to run."));
  EXPECT_EQ(Call("readOperation", "{}").text,
            "readOperation/describeOperation need a \"name\". Use searchOperations to find one.");
  mcp::ToolResult loaded = Call("loadToolset", R"({"operations":["getBook"]})");
  EXPECT_NE(loaded.text.find("If your tool list does not show them, call them with "
                             "readOperation or writeOperation."),
            std::string::npos)
      << loaded.text;
}

// KORVEL_TOOLS: listed beside the meta-tools, and kept in step with the
// description.
TEST(PinnedToolsTest, ListedFromTheStartAndFollowTheDescription) {
  auto client = std::make_shared<FakeHttpClient>();
  // A pin may name a category (books), an operation (repos/get) or nothing in the description
  // (missing), which lists no tool.
  auto facade =
      Facade::New(std::make_shared<dispatcher::Dispatcher>("http://upstream.test/api", client),
                  {.pinned = {"books", "repos/get", "missing"}});
  client->AllowOnly({"GET http://upstream.test/api/books/1"});
  facade->Update({Spec("getBook", "GET", "/books/1", {"books"}),
                  Spec("listAuthors", "GET", "/authors", {"authors"}),
                  Spec("repos/get", "GET", "/repos/1", {"repos"})});
  FakeSink sink;
  facade->Bind(&sink);
  sink.AddTools(facade->Tools());
  // The sink's map keeps names sorted. getBook arrives through its pinned books category and
  // repos/get under its tool name repos_get, while listAuthors, whose category is not pinned,
  // stays unlisted.
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"callOperation", "describeOperation", "getBook",
                                                    "loadToolset", "repos_get", "searchOperations",
                                                    "unloadToolset"}));
  std::optional<mcp::ServerTool> pinned = sink.Find("getBook");
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->tool.annotations.read_only, true);
  EXPECT_FALSE(pinned->handler(Context::Background(), {"getBook", JSON("{}")})->is_error);

  // Loading a pinned operation changes nothing; unloading everything keeps it.
  auto call = [&](const std::string& tool, std::string_view args) {
    return sink.Find(tool)->handler(Context::Background(), {tool, JSON(args)})->text;
  };
  // A pinned operation is reported as already loaded and does not count toward the loaded total.
  EXPECT_EQ(call("loadToolset", R"({"operations":["getBook"]})"),
            "No new tools loaded.\nAlready loaded: getBook.\n0 operation(s) loaded in total. "
            "Call unloadToolset to remove them.");
  call("unloadToolset", R"({"all":true})");
  EXPECT_TRUE(sink.Find("getBook"));

  // A new description: one pinned operation gone, one new in the category.
  facade->Update({Spec("listBooks", "GET", "/books", {"books"}),
                  Spec("repos/get", "GET", "/repos/1", {"repos"})});
  // getBook left the description and is dropped, while listBooks joins because its category is
  // pinned.
  EXPECT_EQ(sink.Names(), (std::vector<std::string>{"callOperation", "describeOperation",
                                                    "listBooks", "loadToolset", "repos_get",
                                                    "searchOperations", "unloadToolset"}));
}

TEST(InlineRefsOptionTest, NativeToolSchemasHoldNoReference) {
  auto client = std::make_shared<FakeHttpClient>();
  auto facade =
      Facade::New(std::make_shared<dispatcher::Dispatcher>("http://upstream.test/api", client),
                  {.inline_refs = true, .pinned = {"getNode"}});
  facade->Update({Spec("getNode", "GET", "/n", {}, "",
                       R"({"definitions":{"N":{"properties":{"next":{"$ref":"#/definitions/N"}}}},)"
                       R"("properties":{"n":{"$ref":"#/definitions/N"}},"type":"object"})")});
  FakeSink sink;
  facade->Bind(&sink);
  sink.AddTools(facade->Tools());
  ASSERT_TRUE(sink.Find("getNode"));
  // With inline_refs the schema holds no definitions. Each $ref is replaced by its target, and the
  // self reference inside N becomes a plain object described as N (recursive).
  EXPECT_EQ(sink.Find("getNode")->tool.input_schema,
            R"j({"properties":{"n":{"properties":{"next":{"description":"N (recursive)",)j"
            R"j("type":"object"}},"type":"object"}},"type":"object"})j");
}

}  // namespace
}  // namespace korvel::metatools
