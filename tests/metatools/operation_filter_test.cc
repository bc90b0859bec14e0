// What the filter settings make of the meta-tools: an operation filtered out
// answers exactly as one the description never had, KORVEL_READ_ONLY's
// hints and calling tools, and the log lines of each load.
#include <gtest/gtest.h>

#include "facade_fixture.h"
#include "metatools/table.h"
#include "test_util/log_capture.h"

namespace korvel::metatools {
namespace {

using testing::FakeHttpClient;
using testing::FakeSink;
using testing::JSON;
using testing::Spec;

// Parses text as KORVEL_EXCLUDE rules; a parse failure is recorded against the test, with the
// text, and yields an empty list so the test carries on.
std::vector<config::OperationRule> Rules(const char* text) {
  auto rules = config::ParseOperationRules("KORVEL_EXCLUDE", text);
  EXPECT_TRUE(rules) << text;
  return rules ? *rules : std::vector<config::OperationRule>{};
}

// There are four operations: three tagged books, among them the only DELETE, and one POST tagged
// admin.
std::vector<specloader::ToolSpec> Books() {
  return {Spec("getBook", "GET", "/books/latest", {"books"}),
          Spec("deleteBook", "DELETE", "/books/{id}", {"books"}),
          Spec("searchBooks", "POST", "/books/search", {"books"}),
          Spec("adminReset", "POST", "/admin/reset", {"admin"})};
}

// A facade with its own fake client and sink, loaded with the given specs, so that tests can
// compare two configurations side by side.
struct Session {
  std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
  FakeSink sink;
  std::shared_ptr<Facade> facade;

  Session(FacadeOptions options, std::vector<specloader::ToolSpec> specs) {
    facade = Facade::New(std::make_shared<dispatcher::Dispatcher>("http://upstream.test", client),
                         std::move(options));
    facade->Update(std::move(specs));
    facade->Bind(&sink);
  }
  std::vector<std::string> ToolNames() {
    std::vector<std::string> names;
    for (const auto& t : facade->Tools()) names.push_back(t.tool.name);
    return names;
  }
  // Keeps the Tools() vector in tools_ so that the returned pointer outlives this call; it stays
  // valid only until the next Tool or Call, which replaces the vector.
  const mcp::ServerTool* Tool(const std::string& name) {
    tools_ = facade->Tools();
    for (const auto& t : tools_) {
      if (t.tool.name == name) return &t;
    }
    return nullptr;
  }
  // A missing tool fails the test and returns an empty result instead of dereferencing null.
  mcp::ToolResult Call(const std::string& tool, std::string_view args) {
    const mcp::ServerTool* t = Tool(tool);
    if (!t) {
      ADD_FAILURE() << "no tool " << tool;
      return {};
    }
    return *t->handler(Context::Background(), {tool, JSON(args)});
  }

 private:
  std::vector<mcp::ServerTool> tools_;
};

// One session excludes deleteBook and everything tagged admin; the other never had those two
// operations. Each meta-tool answer must match in text and error flag, so filtering leaves no
// trace.
TEST(FilteredOperationTest, AnswersAsAnOperationTheDescriptionNeverHad) {
  Session filtered({.filter = {.exclude = Rules("tag:admin,deleteBook")}}, Books());
  Session never({}, {Spec("getBook", "GET", "/books/latest", {"books"}),
                     Spec("searchBooks", "POST", "/books/search", {"books"})});
  struct Case {
    const char* tool;
    const char* args;
  } cases[] = {
      {"searchOperations", "{}"},
      {"searchOperations", R"({"query":"delete book"})"},
      {"searchOperations", R"({"query":"reset"})"},
      {"searchOperations", R"({"category":"admin"})"},
      {"describeOperation", R"({"name":"deleteBook"})"},
      {"describeOperation", R"({"name":"adminReset","detail":"full"})"},
      {"callOperation", R"({"name":"deleteBook","arguments":{"id":"1"}})"},
      {"loadToolset", R"({"operations":["deleteBook"]})"},
      {"loadToolset", R"({"categories":["admin"]})"},
  };
  for (const Case& c : cases) {
    mcp::ToolResult got = filtered.Call(c.tool, c.args);
    mcp::ToolResult want = never.Call(c.tool, c.args);
    EXPECT_EQ(got.text, want.text) << c.tool << " " << c.args;
    EXPECT_EQ(got.is_error, want.is_error) << c.tool << " " << c.args;
  }
  // The filtered call to deleteBook sent nothing upstream.
  EXPECT_TRUE(filtered.client->requests().empty());
}

TEST(FilteredOperationTest, PinnedToolsOfFilteredOperationsAreNotListed) {
  Session s({.pinned = {"deleteBook", "books", "admin"},
             .filter = {.exclude = Rules("deleteBook,tag:admin")}},
            Books());
  std::vector<std::string> names = s.ToolNames();
  // The first five names are the meta-tools. Of the pins, only getBook and searchBooks remain,
  // since deleteBook and adminReset are excluded; the "books" pin brings in what its tag still
  // holds.
  EXPECT_EQ(std::vector<std::string>(names.begin() + 5, names.end()),
            (std::vector<std::string>{"getBook", "searchBooks"}));
}

// With read_only, callOperation is hinted as reading, not destroying, and as idempotent;
// open_world stays true.
TEST(ReadOnlyTest, CallOperationIsHintedAsReadingOnly) {
  Session s({.filter = {.read_only = true}}, Books());
  const mcp::ToolAnnotations& a = s.Tool("callOperation")->tool.annotations;
  EXPECT_EQ(a.read_only, true);
  EXPECT_EQ(a.destructive, false);
  EXPECT_EQ(a.idempotent, true);
  EXPECT_EQ(a.open_world, true);
  // Without it, callOperation may destroy, as before.
  Session plain({}, Books());
  EXPECT_EQ(plain.Tool("callOperation")->tool.annotations.destructive, true);
  EXPECT_EQ(plain.Tool("callOperation")->tool.annotations.read_only, false);
}

TEST(ReadOnlyTest, SplitOffersNoWriteOperationAndReadRunsANamedPost) {
  auto include = config::ParseOperationRules("KORVEL_INCLUDE", "method:GET,searchBooks");
  ASSERT_TRUE(include);
  // Include keeps GET operations and searchBooks, so only getBook and searchBooks remain. Split
  // calls with read_only offer readOperation in place of callOperation.
  Session s({.calls = CallTools::kSplit, .filter = {.include = *include, .read_only = true}},
            Books());
  EXPECT_EQ(s.ToolNames(),
            (std::vector<std::string>{"searchOperations", "describeOperation", "readOperation",
                                      "loadToolset", "unloadToolset"}));
  // Only these two requests are allowed, so readOperation must reach exactly their method and URL,
  // the POST included.
  s.client->AllowOnly(
      {"GET http://upstream.test/books/latest", "POST http://upstream.test/books/search"});
  for (const char* op : {"getBook", "searchBooks"}) {
    mcp::ToolResult r = s.Call("readOperation", std::string(R"({"name":")") + op + R"("})");
    EXPECT_FALSE(r.is_error) << op << ": " << r.text;
  }
  // deleteBook is filtered out, so the answer must not describe it as a kind of operation.
  EXPECT_EQ(s.Call("readOperation", R"({"name":"deleteBook"})").text.find("deleteBook is a"),
            std::string::npos);
  // No text sends the agent to the tool that is not offered.
  for (const auto& t : s.facade->Tools()) {
    EXPECT_EQ(t.tool.description.find("writeOperation"), std::string::npos) << t.tool.name;
  }
  // Answers that point the agent onward name readOperation and never the write tool.
  for (auto [tool, args] : {std::pair{"searchOperations", R"({"query":"book"})"},
                            std::pair{"loadToolset", R"({"operations":["getBook"]})"}}) {
    const std::string text = s.Call(tool, args).text;
    EXPECT_EQ(text.find("writeOperation"), std::string::npos) << tool << ": " << text;
    EXPECT_NE(text.find("readOperation"), std::string::npos) << tool << ": " << text;
  }
}

TEST(FilterLogTest, WarnsOfARuleThatMatchesNothingOncePerChange) {
  korvel::testing::LogCapture log;
  auto include = config::ParseOperationRules("KORVEL_INCLUDE", "tag:books,tag:archive");
  ASSERT_TRUE(include);
  // tag:books keeps three operations and method:DELETE drops deleteBook, leaving 2 of 4;
  // tag:archive matches none, so it warns.
  Session s({.filter = {.include = *include, .exclude = Rules("method:DELETE")}}, Books());
  EXPECT_EQ(log.TakeMessages(),
            "KORVEL_INCLUDE rule \"tag:archive\" matches no operation\n"
            "filters keep 2 of 4 operations\n");
  // Read again unchanged (the reconciler does so after an outage): nothing.
  s.facade->Update(Books());
  EXPECT_EQ(log.TakeMessages(), "");
  // The archive appears: the counts change; the delete goes: its rule warns.
  std::vector<specloader::ToolSpec> next = Books();
  // Replacing deleteBook with getArchive gives tag:archive a match and leaves method:DELETE with
  // none; getBook, searchBooks and getArchive are kept, 3 of 4.
  next[1] = Spec("getArchive", "GET", "/archive", {"archive"});
  s.facade->Update(next);
  EXPECT_EQ(log.TakeMessages(),
            "KORVEL_EXCLUDE rule \"method:DELETE\" matches no operation\n"
            "filters keep 3 of 4 operations\n");
  // The same list given twice logs nothing the second time.
  s.facade->Update(next);
  EXPECT_EQ(log.TakeMessages(), "");
  // The archive goes again: its rule warns again.
  s.facade->Update(Books());
  EXPECT_EQ(log.TakeMessages(),
            "KORVEL_INCLUDE rule \"tag:archive\" matches no operation\n"
            "filters keep 2 of 4 operations\n");
}

TEST(FilterLogTest, NoFilterLogsNothingNew) {
  korvel::testing::LogCapture log;
  // Without rules, neither warnings nor the kept count are logged.
  Session s({}, Books());
  EXPECT_EQ(log.TakeMessages(), "");
}

}  // namespace
}  // namespace korvel::metatools
