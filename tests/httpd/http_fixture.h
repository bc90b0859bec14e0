// An in-process Streamable HTTP server on a loopback port, over a backend
// whose upstream is a fake HTTP client, and a small MCP-over-HTTP client
// built on cpp-httplib for driving it.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "dispatcher/dispatcher.h"
#include "httpd/http_server.h"
#include "metatools/backend.h"
#include "metatools/sessions.h"
#include "specloader/tool_spec.h"
#include "test_util/fake_http_client.h"
#include "test_util/upstream_gate.h"

namespace korvel::httpd::testing {

// The description is built from the path after it has been moved into the spec, so "/pets" gives
// "Reads /pets.". The default schema is an object with no properties, so any arguments fit it.
inline specloader::ToolSpec Spec(std::string name, std::string path, std::vector<std::string> tags,
                                 std::string schema = R"({"type":"object"})") {
  specloader::ToolSpec s;
  s.name = std::move(name);
  s.method = "GET";
  s.path = std::move(path);
  s.tags = std::move(tags);
  s.description = "Reads " + s.path + ".";
  s.input_schema = std::move(schema);
  return s;
}

// Two categories of operations; getPet requires "id".
inline std::vector<specloader::ToolSpec> PetShop() {
  // The tags make the two categories "pets" and "orders". listOrders is the one operation whose
  // URL ends in "/orders".
  return {Spec("listPets", "/pets", {"pets"}),
          Spec("getPet", "/pets/{id}", {"pets"},
               R"({"type":"object","properties":{"id":{"type":"string"}},"required":["id"]})"),
          Spec("listOrders", "/orders", {"orders"})};
}

// The members are initialized in the order they are declared below: the fake upstream, then the
// backend whose dispatcher sends to it, then the server whose sessions read the backend.
// Reordering those fields would hand a later member an empty pointer.
class TestServer {
 public:
  explicit TestServer(HttpOptions options = {}, mcp::ServerOptions session_options = {},
                      metatools::FacadeOptions facade = {}, dispatcher::CallPolicy policy = {})
      : upstream_(std::make_shared<korvel::testing::FakeHttpClient>()),
        backend_(metatools::Backend::New(
            std::make_shared<dispatcher::Dispatcher>("http://upstream.test", upstream_,
                                                     results::kDefaultMaxResultBytes, policy),
            std::move(facade))),
        server_(std::move(options), {.name = "korvel-mcp",
                                     .version = "0.1.0",
                                     .tools = metatools::SessionsOver(backend_),
                                     .options = std::move(session_options)}) {
    // The operations are loaded before Listen and Run, so every request the tests send finds the
    // three tools in place.
    backend_->Update(PetShop());
    auto listening = server_.Listen();
    // gtest evaluates the streamed message only when the expectation fails, so error() is read
    // only when Listen returned no value.
    EXPECT_TRUE(listening.has_value()) << listening.error().message();
    // Run blocks until Stop or a drain ends it. Setting stopped_ under mu_ and notifying is what
    // lets WaitStopped return.
    thread_ = std::thread([this] {
      server_.Run();
      std::lock_guard lock(mu_);
      stopped_ = true;
      cv_.notify_all();
    });
  }
  // Stop must come before join, or join would wait on a Run that never returns.
  ~TestServer() {
    server_.Stop();
    thread_.join();
  }

  uint16_t port() const { return server_.port(); }
  // Tests install replies with Respond and read the requests sent through this reference.
  korvel::testing::FakeHttpClient& upstream() { return *upstream_; }
  metatools::Backend& backend() { return *backend_; }
  HttpServer& server() { return server_; }
  // Waits for Run to return (after a drain); false after 20 s.
  bool WaitStopped() {
    std::unique_lock lock(mu_);
    // wait_for with a predicate returns the predicate's value, so a timeout with stopped_ still
    // false gives false.
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return stopped_; });
  }

 private:
  std::shared_ptr<korvel::testing::FakeHttpClient> upstream_;
  std::shared_ptr<metatools::Backend> backend_;
  HttpServer server_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;  // guarded by mu_
  std::thread thread_;
};

using korvel::testing::UpstreamGate;

// It carries id 1. CallTool and ToolNames start their ids above it.
inline constexpr char kInitialize[] =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
    R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})";
// This is the Accept value Post sends unless told otherwise; it offers both a JSON answer and an
// event stream.
inline constexpr char kBothTypes[] = "application/json, text/event-stream";

// One MCP client over HTTP; the session id is kept once initialize answers.
class McpHttpClient {
 public:
  explicit McpHttpClient(uint16_t port) : http_("127.0.0.1", port) {
    // With a 20 s read timeout, a request the server never answers fails the test instead of
    // blocking it.
    http_.set_read_timeout(20, 0);
  }

  httplib::Result Post(const std::string& body, httplib::Headers extra = {},
                       const std::string& accept = kBothTypes) {
    // httplib::Headers is a multimap, so an extra header adds a second value next to one set here
    // rather than replacing it.
    httplib::Headers headers = {{"Accept", accept}};
    if (!session_id_.empty()) headers.emplace("Mcp-Session-Id", session_id_);
    headers.insert(extra.begin(), extra.end());
    return http_.Post("/mcp", headers, body, "application/json");
  }

  // Initializes and sends notifications/initialized; returns the session id.
  std::string Initialize() {
    auto res = Post(kInitialize);
    EXPECT_TRUE(res && res->status == 200);
    // On a transport failure the stored session id is left as it was and "" is returned.
    if (!res) return "";
    // get_header_value gives "" when the header is absent, and then later posts send no session
    // header at all.
    session_id_ = res->get_header_value("Mcp-Session-Id");
    auto note = Post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // The notification has no id, so the server answers it with 202 and no JSON-RPC reply.
    EXPECT_TRUE(note && note->status == 202);
    return session_id_;
  }

  // The result of a tools/call answered as JSON.
  boost::json::value CallTool(const std::string& name, const std::string& args_json) {
    // next_id_ starts at 1 and is incremented first, so the first call uses id 2 and never repeats
    // the id of initialize.
    auto res = Post(R"({"jsonrpc":"2.0","id":)" + std::to_string(++next_id_) +
                    R"(,"method":"tools/call","params":{"name":")" + name + R"(","arguments":)" +
                    args_json + "}}");
    EXPECT_TRUE(res && res->status == 200);
    if (!res) return {};
    boost::json::value answer = boost::json::parse(res->body);
    // A JSON-RPC error answer has no "result", so at throws and the test stops with an exception.
    return answer.at("result");
  }
  std::string CallText(const std::string& name, const std::string& args_json) {
    auto result = CallTool(name, args_json);
    return std::string(result.at("content").at(0).at("text").as_string());
  }

  // The names in tools/list, in order.
  std::vector<std::string> ToolNames() {
    // The status is not checked here: an answer without result.tools throws, and a transport
    // failure gives an empty list.
    auto res = Post(R"({"jsonrpc":"2.0","id":)" + std::to_string(++next_id_) +
                    R"(,"method":"tools/list"})");
    std::vector<std::string> names;
    if (!res) return names;
    const boost::json::value answer = boost::json::parse(res->body);
    for (const auto& t : answer.at("result").at("tools").as_array()) {
      names.emplace_back(t.at("name").as_string());
    }
    return names;
  }

  // This exposes the underlying client for settings such as keep-alive.
  httplib::Client& http() { return http_; }
  const std::string& session_id() const { return session_id_; }
  // This lets a fresh connection send requests in a session another client opened.
  void set_session_id(std::string id) { session_id_ = std::move(id); }

 private:
  httplib::Client http_;
  std::string session_id_;
  int next_id_ = 1;
};

// An event stream read on a thread of its own; collects the bytes. By
// default the session's GET stream; any request may be given instead.
class EventStream {
 public:
  EventStream(uint16_t port, const std::string& session_id, httplib::Headers extra = {})
      : EventStream(port, GetRequest(session_id, std::move(extra))) {}
  // send blocks until the stream ends, so it runs on its own thread and the test thread only waits
  // on cv_.
  EventStream(uint16_t port, httplib::Request req) : http_("127.0.0.1", port) {
    http_.set_read_timeout(20, 0);
    thread_ = std::thread([this, req = std::move(req)]() mutable {
      // The response handler runs once the headers arrive. Returning true lets httplib go on to
      // read the body.
      req.response_handler = [this](const httplib::Response& r) {
        std::lock_guard lock(mu_);
        status_ = r.status;
        cv_.notify_all();
        return true;
      };
      // Each chunk is appended as it comes. Returning false once stop_ is set makes httplib
      // abandon the read.
      req.content_receiver = [this](const char* data, size_t n, uint64_t, uint64_t) {
        std::lock_guard lock(mu_);
        text_.append(data, n);
        cv_.notify_all();
        return !stop_;
      };
      auto res = http_.send(req);
      std::lock_guard lock(mu_);
      ended_ = true;
      // -1 is set only when no headers came at all. A stream that broke after its headers keeps
      // the status it had.
      if (!res && status_ == 0) status_ = -1;
      cv_.notify_all();
    });
  }
  static httplib::Request GetRequest(const std::string& session_id, httplib::Headers extra) {
    httplib::Request req;
    req.method = "GET";
    req.path = "/mcp";
    req.headers = {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session_id}};
    // Extra headers are inserted into a multimap, so they add to the two above rather than
    // replacing them.
    req.headers.insert(extra.begin(), extra.end());
    return req;
  }
  // stop_ ends the read at the next chunk, and http_.stop() cuts a read that is still waiting. The
  // join must come before the members the thread uses are destroyed.
  ~EventStream() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    http_.stop();
    thread_.join();
  }

  // The status once the headers have arrived (-1: the request failed).
  int WaitForStatus() {
    std::unique_lock lock(mu_);
    // The result is returned even after a timeout, so 0 means no headers arrived within 20 s.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return status_ != 0; });
    return status_;
  }
  bool WaitFor(std::string_view needle) {
    std::unique_lock lock(mu_);
    // The whole text received so far is searched, so a needle split across two chunks is still
    // found.
    return cv_.wait_for(lock, std::chrono::seconds(20),
                        [&] { return text_.find(needle) != std::string::npos; });
  }
  bool WaitForEnd() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }
  int status() {
    std::lock_guard lock(mu_);
    return status_;
  }

 private:
  httplib::Client http_;
  std::mutex mu_;
  std::condition_variable cv_;
  int status_ = 0;
  std::string text_;
  bool ended_ = false;
  bool stop_ = false;
  std::thread thread_;
};

// A TCP connection that sends nothing.
class SilentSocket {
 public:
  // Whether connect succeeded is only recorded; tests check it through connected().
  explicit SilentSocket(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // SO_RCVTIMEO bounds every recv at 20 s, so Receive and WaitClosed always return.
    timeval wait{.tv_sec = 20, .tv_usec = 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~SilentSocket() { close(fd_); }
  // Copying is deleted because two copies would close the same descriptor.
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  bool connected() const { return connected_; }
  // Sends bytes as they are.
  bool Send(std::string_view bytes) {
    // MSG_NOSIGNAL makes a send on a closed connection fail with an error instead of raising
    // SIGPIPE. The result is true only when every byte went out in this one call.
    return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads what the server sent until a pause: at least one byte, or "" when
  // the connection is closed.
  std::string Receive() {
    // This is a single recv of at most 4096 bytes. A timeout and a close both give "".
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  // Whether the server closed the connection (rather than 20 s passing).
  bool WaitClosed() {
    char buf[64];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // Data is read and dropped until recv returns 0 for an orderly close (true) or -1 for a
      // timeout or reset (false).
      if (n <= 0) return n == 0;
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace korvel::httpd::testing
