// The bundled demo: the bookshop API over HTTP, and the scripted session
// that drives korvel-mcp against it end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <vector>

#include "test_util/fake_upstream.h"
#include "test_util/subprocess.h"
#include "util/json_text.h"

namespace korvel {
namespace {

namespace bj = boost::json;
using testing::Subprocess;

// A port on 127.0.0.1 that was free a moment ago.
int FreePort() {
  // Binding port 0 lets the kernel choose a free port, and getsockname reads it back. On any
  // failure the function returns 0.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port for the demo, which leaves the window in which another
  // program can take it.
  close(fd);
  return port;
}

// Starts korvel-demo-api on a free port; another program can take the port
// between FreePort and the bind, so a failed start is retried.
std::unique_ptr<Subprocess> StartDemoApi(int& port) {
  // Each attempt picks a new port. If a process fails to start at all, the loop returns nullptr at
  // once, without ADD_FAILURE.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port = FreePort();
    Subprocess::Options opts;
    opts.env["KORVEL_DEMO_ADDR"] = "127.0.0.1:" + std::to_string(port);
    auto demo = Subprocess::Start(KORVEL_DEMO_BINARY, opts);
    if (!demo) return nullptr;
    // Only the first "korvel-demo-api: " line is awaited. It counts as a start only if stderr then
    // contains "serving the demo bookshop"; any other line, such as cannot-listen, leads to
    // another attempt.
    if (demo->WaitForStderr("korvel-demo-api: ") &&
        demo->Stderr().find("serving the demo bookshop") != std::string::npos) {
      return demo;
    }
  }
  ADD_FAILURE() << "korvel-demo-api did not start";
  return nullptr;
}

// Each test gets its own demo process and a client bound to its port, so books, orders and stock
// changed by one test never reach another.
class DemoApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If this ASSERT fails, the test body is skipped but TearDown still runs, and its null check
    // covers that case.
    demo_ = StartDemoApi(port_);
    ASSERT_NE(demo_, nullptr);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  // The demo stops cleanly on SIGTERM (and a sanitizer report would make
  // its exit status non-zero).
  void TearDown() override {
    if (!demo_) return;
    // Exit status 0 after SIGTERM is the check that the demo shut down cleanly.
    demo_->Signal(SIGTERM);
    EXPECT_EQ(demo_->Wait(), 0) << demo_->Stderr();
  }

  // The response body parsed as a JSON object (empty when it is not one).
  static bj::object Body(const httplib::Result& res) {
    auto v = json::Parse(res->body);
    return v && v->is_object() ? v->get_object() : bj::object();
  }

  int port_ = 0;
  std::unique_ptr<Subprocess> demo_;
  std::unique_ptr<httplib::Client> client_;
};

// The fixture's demo already holds port_, so this second process must fail to listen, exit 1 and
// name the address.
TEST_F(DemoApiTest, ASecondDemoOnTheSamePortCannotListen) {
  Subprocess::Options opts;
  opts.env["KORVEL_DEMO_ADDR"] = "127.0.0.1:" + std::to_string(port_);
  auto second = Subprocess::Start(KORVEL_DEMO_BINARY, opts);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Wait(), 1);
  EXPECT_NE(second->Stderr().find("korvel-demo-api: cannot listen on 127.0.0.1:" +
                                  std::to_string(port_) + " (is another program using it?)"),
            std::string::npos)
      << second->Stderr();
}

TEST_F(DemoApiTest, UnknownBookIsA404WithTheStructuredErrorBody) {
  auto res = client_->Get("/books/999");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 404);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(res->body, R"({"code":"NOT_FOUND","message":"No book with id 999.",)"
                       R"("suggestion":"Call listBooks to see the books that exist."})");
}

TEST_F(DemoApiTest, CreateReadDeleteBook) {
  // authorId is sent as 2.0; the check below expects it back as 2.
  auto created = client_->Post(
      "/books", R"({"title":"Dune","genre":"science","price":9.5,"authorId":2.0,"stock":3})",
      "application/json");
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201) << created->body;
  bj::object book = Body(created);
  ASSERT_TRUE(book.contains("id"));
  // as_int64 throws if the returned id is not an integer.
  std::string path = "/books/" + std::to_string(book["id"].as_int64());
  EXPECT_EQ(book["authorId"], 2);

  auto got = client_->Get(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  // The fetched book must equal the created one, field for field.
  EXPECT_EQ(Body(got), book);

  auto deleted = client_->Delete(path);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 204);
  EXPECT_EQ(deleted->body, "");
  auto gone = client_->Get(path);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
}

TEST_F(DemoApiTest, OrdersTakeStockAndFailWhenItRunsOut) {
  // Book 1, quantity 3: a total of 26.97 means a unit price of 8.99 (3 × 8.99), with the sum
  // rounded to cents.
  auto ok = client_->Post("/orders", R"({"bookId":1,"quantity":3})", "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 201);
  EXPECT_EQ(Body(ok)["total"], 26.97);  // rounded to cents, not 26.970000000000002
  // Repeating the order fails with 409. The message says 2 copies remain after the first order
  // took 3, so stock started at 5.
  auto too_many = client_->Post("/orders", R"({"bookId":1,"quantity":3})", "application/json");
  ASSERT_TRUE(too_many);
  EXPECT_EQ(too_many->status, 409);
  EXPECT_EQ(Body(too_many)["message"], "Only 2 copies of \"A Wizard of Earthsea\" in stock.");
}

TEST_F(DemoApiTest, BadRequestsGetClearStructuredErrors) {
  struct Case {
    const char* name;
    const char* method;
    const char* path;
    const char* body;  // null: no body
    int status;
    const char* code;
    const char* message;
  };
  // A nullptr message checks only code and suggestion. The "empty update" body "" is non-null, so
  // it is sent with Content-Length 0.
  const Case cases[] = {
      {"invalid JSON", "POST", "/books", "{bad", 400, "INVALID_JSON", nullptr},
      {"body not an object", "POST", "/books", "[1]", 400, "INVALID_JSON",
       "Request body must be a JSON object, got a list."},
      {"missing field", "POST", "/books", R"({"title":"X","genre":"poetry","price":1})", 400,
       "MISSING_FIELD", "Missing required field \"authorId\"."},
      {"wrong type", "POST", "/books", R"({"title":"X","genre":"poetry","price":"1","authorId":1})",
       400, "INVALID_FIELD", "Field \"price\" must be a number, got a string."},
      {"fraction for an integer", "POST", "/orders", R"({"bookId":1.5,"quantity":1})", 400,
       "INVALID_FIELD", "Field \"bookId\" must be an integer, got a number."},
      {"below the minimum", "POST", "/orders", R"({"bookId":1,"quantity":0})", 400, "INVALID_FIELD",
       "Field \"quantity\" must be at least 1, got 0."},
      {"bad enum value", "PATCH", "/books/1", R"({"genre":"sci-fi"})", 400, "INVALID_FIELD",
       "Field \"genre\" has the value \"sci-fi\", which is not allowed."},
      {"unknown field", "POST", "/authors", R"({"name":"A","colour":"red"})", 400, "UNKNOWN_FIELD",
       "Unknown field \"colour\"."},
      {"empty update", "PATCH", "/books/1", "", 400, "MISSING_FIELD", "Nothing to update."},
      {"non-numeric id", "GET", "/books/abc", nullptr, 400, "INVALID_ID",
       "Book id must be a positive integer, got \"abc\"."},
      {"zero id", "GET", "/orders/0", nullptr, 400, "INVALID_ID",
       "Order id must be a positive integer, got \"0\"."},
      {"bad query enum", "GET", "/books?genre=scifi", nullptr, 400, "INVALID_QUERY", nullptr},
      {"bad query integer", "GET", "/books?limit=500", nullptr, 400, "INVALID_QUERY", nullptr},
      {"unknown author", "POST", "/books",
       R"({"title":"X","genre":"poetry","price":1,"authorId":77})", 422, "UNKNOWN_AUTHOR",
       "No author with id 77."},
      {"no such route", "GET", "/nowhere", nullptr, 404, "NOT_FOUND", "No route for GET /nowhere."},
      {"no such method", "PUT", "/books/1", "{}", 404, "NOT_FOUND", "No route for PUT /books/1."},
  };
  for (const Case& c : cases) {
    // Tags every failure in this iteration with the case name.
    SCOPED_TRACE(c.name);
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    if (c.body) {
      req.body = c.body;
      req.set_header("Content-Type", "application/json");
      // Content-Length is set from the body size, e.g. "{bad" gives 4.
      req.set_header("Content-Length", std::to_string(req.body.size()));
    }
    auto res = client_->send(req);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    bj::object body = Body(res);
    // A missing code reads as null and fails the comparison; the raw body is printed.
    EXPECT_EQ(body["code"], bj::value(c.code)) << res->body;
    if (c.message) {
      EXPECT_EQ(body["message"], bj::value(c.message));
    }
    // Every error body, whatever its code, must carry a string suggestion.
    EXPECT_TRUE(body["suggestion"].is_string()) << res->body;
  }
}

// Every operation the document describes has a route: called with ids that
// parse, none of them answers "No route".
TEST_F(DemoApiTest, EveryDescribedOperationHasARoute) {
  // The demo serves its own description, so this test follows the paths it lists.
  auto doc = client_->Get("/openapi.json");
  ASSERT_TRUE(doc);
  auto parsed = json::Parse(doc->body);
  ASSERT_TRUE(parsed && parsed->is_object());
  int operations = 0;
  for (const auto& [path_template, item] : parsed->at("paths").as_object()) {
    std::string path(path_template);
    // Replaces each {param} with "1", e.g. /books/{bookId} becomes /books/1, so the ids parse.
    for (size_t open; (open = path.find('{')) != std::string::npos;) {
      path.replace(open, path.find('}', open) - open + 1, "1");
    }
    // Only these four methods are counted. A path with get and post adds two.
    for (const char* method : {"get", "post", "patch", "delete"}) {
      if (!item.as_object().contains(method)) continue;
      ++operations;
      httplib::Request req;
      // Upper-cases letter by letter, e.g. "patch" becomes "PATCH".
      for (const char* m = method; *m; ++m) req.method += static_cast<char>(*m - 'a' + 'A');
      req.path = path;
      // POST and PATCH send "{}". Validation errors are fine here; only a "No route" body fails.
      if (req.method != "GET" && req.method != "DELETE") {
        req.body = "{}";
        req.set_header("Content-Length", "2");
      }
      auto res = client_->send(req);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->body.find("No route"), std::string::npos) << req.method << " " << path;
    }
  }
  // Twelve operations, the same count the session's overview reports.
  EXPECT_EQ(operations, 12);
}

// korvel-mcp between the scripted session and the demo API.
// --help prints the usage and starts nothing; anything else is refused with
// the usage on standard error.
TEST(DemoApiCommandLine, HelpPrintsUsageAndOtherOptionsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool usage_on_stdout;
  };
  // The exit status is 0 for help and 2 for refused options. Trailing extra arguments after --help
  // are refused too.
  for (const Case& c : {Case{{"--help"}, 0, true}, Case{{"-h"}, 0, true},
                        Case{{"--port=1"}, 2, false}, Case{{"--help", "extra"}, 2, false}}) {
    Subprocess::Options opts;
    opts.args = c.args;
    // Should it serve anyway, it would do so on a free port and not end.
    opts.env["KORVEL_DEMO_ADDR"] = "127.0.0.1:0";
    auto demo = Subprocess::Start(KORVEL_DEMO_BINARY, opts);
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(demo->Wait(), c.status) << c.args[0];
    // The usage goes to stdout for help and to stderr otherwise. Stderr is read in both cases to
    // confirm that nothing was served.
    std::string out = demo->PendingStdout(), err = demo->Stderr();
    const std::string& usage = c.usage_on_stdout ? out : err;
    // The usage may follow an error line, so "\nUsage" is accepted as well as a leading match.
    EXPECT_TRUE(usage.starts_with("Usage: korvel-demo-api") ||
                usage.find("\nUsage: korvel-demo-api") != std::string::npos)
        << c.args[0] << "\n"
        << usage;
    EXPECT_NE(usage.find("KORVEL_DEMO_ADDR"), std::string::npos) << usage;
    EXPECT_EQ(err.find("serving"), std::string::npos) << err;
    if (!c.usage_on_stdout) EXPECT_EQ(out, "");
  }
}

class DemoSessionTest : public ::testing::Test {
 protected:
  // Runs korvel-demo-session with KORVEL_API_URL set to url; returns its
  // exit status and fills out and err.
  static int RunSession(const std::string& url, std::string& out, std::string& err) {
    Subprocess::Options opts;
    // The session is given the korvel-mcp path as its argument and runs it against url.
    opts.args = {KORVEL_MCP_BINARY};
    opts.env["KORVEL_API_URL"] = url;
    auto session = Subprocess::Start(KORVEL_DEMO_SESSION_BINARY, opts);
    if (!session) return -1;
    // The wait is at most 120 s. If Wait yields no status, the result is -1.
    auto status = session->Wait(std::chrono::seconds(120));
    out = session->PendingStdout();
    err = session->Stderr();
    return status.value_or(-1);
  }
};

TEST_F(DemoSessionTest, WalksSearchDescribeCallAgainstTheDemoApi) {
  int port = 0;
  auto demo = StartDemoApi(port);
  ASSERT_NE(demo, nullptr);
  std::string out, err;
  ASSERT_EQ(RunSession("http://127.0.0.1:" + std::to_string(port), out, err), 0) << out << "\n"
                                                                                 << err;

  // Each snippet is searched anywhere in the output; their order is not checked.
  const char* want[] = {
      // The overview: the document's tags, the untagged operation under "other",
      // listAuthorBooks counted in both of its categories.
      "── searchOperations {} ──\n"
      "12 operations in 4 categories. Call searchOperations with a category or query to drill in.\n"
      "\n"
      "Categories:\n"
      "  authors (4)\n"
      "  books (6)\n"
      "  orders (2)\n"
      "  other (1)\n",
      "  getBook — GET /books/{bookId} — Get one book by id\n",
      // The allOf body flattened into the signature, its $ref'd enum named.
      "createBook  (POST /books)\n"
      "Add a book to the catalogue\n"
      "Arguments:\n"
      "  authorId: integer (required) — Id of the author, from listAuthors\n"
      "  genre: Genre (required)\n"
      "  price: number (required) — Price in euros\n"
      "  stock: integer — Copies on the shelf (default 0)\n"
      "  title: string (required) — Title as printed on the cover\n",
      "\"title\": \"The Left Hand of Darkness\"",
      "[NOT_FOUND] No book with id 999. — Call listBooks to see the books that exist.\n\n"
      "Hint: call describeOperation(\"getBook\") to see the arguments, or "
      "describeOperation(\"getBook\", \"full\") for the full schema.\n(error result)\n",
      "[INVALID_ID] Book id must be a positive integer, got \"abc\". — Use the numeric id that "
      "listBooks shows.\n\n--- arguments ---\ngetBook  (GET /books/{bookId})\n",
      "── done: korvel-mcp answered every step and exited cleanly ──",
  };
  for (const char* w : want) EXPECT_NE(out.find(w), std::string::npos) << w << "\n---\n" << out;
  // The demo API saw the calls the session made through korvel-mcp.
  EXPECT_NE(demo->Stderr().find("GET /books?genre=fiction&limit=2 -> 200"), std::string::npos)
      << demo->Stderr();
}

TEST_F(DemoSessionTest, FailsClearlyWhenNoApiAnswers) {
  std::string out, err;
  // FreePort returns a port that was just closed, so no API answers there and the session exits 1.
  EXPECT_EQ(RunSession("http://127.0.0.1:" + std::to_string(FreePort()), out, err), 1);
  EXPECT_NE(err.find("korvel-demo-session: korvel-mcp reached no API at http://127.0.0.1:"),
            std::string::npos)
      << err;
}

TEST_F(DemoSessionTest, StopsAfterTheOverviewForAnotherApi) {
  testing::FakeUpstream upstream;
  // A one-operation description tagged misc: the overview prints it, then the session stops.
  upstream.SetDocument(R"({"paths":{"/ping":{"get":{"operationId":"ping","tags":["misc"]}}}})");
  std::string out, err;
  EXPECT_EQ(RunSession(upstream.url(), out, err), 0) << err;
  EXPECT_NE(out.find("  misc (1)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("is not the demo bookshop"), std::string::npos) << out;
  // Every request must be a description fetch. Because the session stops, no operation is called
  // on a foreign API.
  for (const auto& r : upstream.requests()) EXPECT_EQ(r.path, "/openapi.json");
}

}  // namespace
}  // namespace korvel
