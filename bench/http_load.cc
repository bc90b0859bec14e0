// Load generator for an MCP server over Streamable HTTP: SESSIONS sessions,
// each on a keep-alive connection of its own, call one tool in a loop for
// SECONDS after a second of warm-up; prints calls per second, p50 and p99
// latency in milliseconds and the number of failed calls as one JSON line.
// One thread, asynchronous, so that the generator costs the machine little
// beside the servers it measures. Answers may come as JSON, as an event
// stream that ends after the answer, or after a 202 on the session's GET
// event stream, as servers choose. With "stateless" last, each client speaks
// protocol 2026-07-28 instead: no initialize and no session, every request
// naming its version in _meta and in its headers.
// Usage: http_load PORT SECONDS SESSIONS TOOL ARGUMENTS_JSON [stateless]
#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using net::awaitable;
using net::use_awaitable;
using Clock = std::chrono::steady_clock;

struct Shared {
  uint16_t port;
  std::string call_params;  // {"name":…,"arguments":…}, and _meta when stateless
  bool stateless = false;
  bool measuring = false;
  bool stop = false;
  std::vector<double> latencies_ms;
  int failures = 0;
  int64_t next_id = 1;
};

// The JSON-RPC messages with an id in the data lines of event-stream text.
std::vector<json::value> EventAnswers(std::string_view text) {
  std::vector<json::value> out;
  for (size_t at = 0; (at = text.find("data:", at)) != std::string_view::npos; at += 5) {
    const size_t end = text.find('\n', at);
    std::string_view data = text.substr(at + 5, end - at - 5);
    if (!data.empty() && data.front() == ' ') data.remove_prefix(1);
    boost::system::error_code ec;
    json::value v = json::parse(data, ec);
    if (!ec && v.is_object() && v.as_object().contains("id")) out.push_back(std::move(v));
  }
  return out;
}

// The JSON-RPC message of an answer: the body itself, or the first answer
// of an event stream.
json::value Answer(const http::response<http::string_body>& res) {
  if (res[http::field::content_type].starts_with("text/event-stream")) {
    auto answers = EventAnswers(res.body());
    return answers.empty() ? json::value() : answers.front();
  }
  boost::system::error_code ec;
  json::value v = json::parse(res.body(), ec);
  return ec ? json::value() : v;
}

bool Succeeded(const json::value& answer) {
  const json::object* result = nullptr;
  if (answer.is_object()) {
    if (auto* r = answer.as_object().if_contains("result")) result = r->if_object();
  }
  return result && !(result->contains("isError") && result->at("isError") == true);
}

class Session {
 public:
  Session(net::any_io_executor ex, Shared& shared)
      : stream_(ex), events_(ex), signal_(ex), shared_(shared) {}

  awaitable<http::response<http::string_body>> Post(std::string body) {
    http::request<http::string_body> req{http::verb::post, "/mcp", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(shared_.port));
    req.set(http::field::content_type, "application/json");
    req.set(http::field::accept, "application/json, text/event-stream");
    if (!id_.empty()) {
      req.set("Mcp-Session-Id", id_);
      req.set("MCP-Protocol-Version", "2025-06-18");
    }
    if (shared_.stateless) {
      req.set("MCP-Protocol-Version", "2026-07-28");
      req.set("Mcp-Method", "tools/call");
    }
    req.body() = std::move(body);
    req.prepare_payload();
    // A server may close a keep-alive connection that sat idle (while the
    // other sessions opened): the request is sent again on a new one.
    for (int attempt = 0;; ++attempt) {
      boost::system::error_code ec;
      co_await http::async_write(stream_, req, net::redirect_error(use_awaitable, ec));
      http::response<http::string_body> res;
      if (!ec) {
        co_await http::async_read(stream_, buffer_, res, net::redirect_error(use_awaitable, ec));
      }
      if (!ec) co_return res;
      if (attempt > 0) throw boost::system::system_error(ec);
      stream_.close();
      buffer_.clear();
      co_await stream_.async_connect(Server(), use_awaitable);
      stream_.socket().set_option(net::ip::tcp::no_delay(true));
    }
  }

  net::ip::tcp::endpoint Server() const {
    return {net::ip::make_address("127.0.0.1"), shared_.port};
  }

  awaitable<void> Open() {
    const net::ip::tcp::endpoint server = Server();
    co_await stream_.async_connect(server, use_awaitable);
    stream_.socket().set_option(net::ip::tcp::no_delay(true));
    if (shared_.stateless) co_return;
    auto init = co_await Post(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{},"clientInfo":{"name":"http_load","version":"1"}}})");
    id_ = std::string(init["Mcp-Session-Id"]);
    if (id_.empty()) throw std::runtime_error("initialize gave no session id");
    co_await Post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // The GET stream: the answers of servers that send them there after a
    // 202. Some servers send its head only with the first event, so it is
    // not waited for; a ping answered shows that the server has it.
    co_await events_.async_connect(server, use_awaitable);
    net::co_spawn(events_.get_executor(), ReadEvents(), net::detached);
    for (int i = 0; i < 20; ++i) {
      if (!(co_await Call(R"("method":"ping")", std::chrono::milliseconds(250))).is_null()) {
        co_return;
      }
    }
    throw std::runtime_error("no answer to ping");
  }

  awaitable<void> Loop() {
    while (!shared_.stop) {
      const auto start = Clock::now();
      json::value answer = co_await Call(R"("method":"tools/call","params":)" + shared_.call_params,
                                         std::chrono::seconds(60));
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!Succeeded(answer)) ++shared_.failures;
      if (shared_.measuring) shared_.latencies_ms.push_back(ms);
    }
    events_.close();
  }

 private:
  // Sends a request (members after the id) and returns its answer, from the
  // POST's answer or, after a 202, from the GET stream within timeout
  // (null when none came).
  awaitable<json::value> Call(const std::string& members, Clock::duration timeout) {
    waiting_ = shared_.next_id++;
    answer_ = nullptr;
    auto res =
        co_await Post(R"({"jsonrpc":"2.0","id":)" + std::to_string(waiting_) + "," + members + "}");
    if (res.result() != http::status::accepted) co_return Answer(res);
    if (answer_.is_null()) {
      signal_.expires_after(timeout);
      boost::system::error_code ec;
      co_await signal_.async_wait(net::redirect_error(use_awaitable, ec));
    }
    co_return std::exchange(answer_, nullptr);
  }

  awaitable<void> ReadEvents() {
    http::request<http::empty_body> req{http::verb::get, "/mcp", 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(shared_.port));
    req.set(http::field::accept, "text/event-stream");
    req.set("Mcp-Session-Id", id_);
    req.set("MCP-Protocol-Version", "2025-06-18");
    co_await http::async_write(events_, req, use_awaitable);
    http::response_parser<http::empty_body> parser;
    parser.body_limit(boost::none);
    std::string pending;
    auto on_body = [&](uint64_t, std::string_view body, boost::system::error_code&) {
      pending.append(body);
      const size_t end = pending.rfind("\n\n");
      if (end == std::string::npos) return body.size();
      for (json::value& m : EventAnswers(std::string_view(pending).substr(0, end))) {
        if (m.as_object().at("id") == waiting_) {
          answer_ = std::move(m);
          signal_.cancel();
        }
      }
      pending.erase(0, end + 2);
      return body.size();
    };
    parser.on_chunk_body(on_body);
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (!ec && !parser.is_done()) {
      co_await http::async_read_some(events_, buffer, parser,
                                     net::redirect_error(use_awaitable, ec));
    }
  }

 private:
  beast::tcp_stream stream_;  // the POSTs
  beast::tcp_stream events_;  // the GET stream
  beast::flat_buffer buffer_;
  net::steady_timer signal_;  // cancelled when an awaited answer arrives
  Shared& shared_;
  std::string id_;
  int64_t waiting_ = 0;  // the id of the call in progress
  json::value answer_;   // its answer, when it came on the GET stream
};

double Percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p / 100 * sorted.size()));
  return sorted[i];
}

awaitable<void> Run(Shared& shared, int sessions, int seconds) {
  auto ex = co_await net::this_coro::executor;
  std::vector<std::unique_ptr<Session>> all;
  for (int i = 0; i < sessions; ++i) {
    all.push_back(std::make_unique<Session>(ex, shared));
    co_await all.back()->Open();
  }
  int running = sessions;
  for (auto& s : all) {
    net::co_spawn(ex, s->Loop(), [&running](std::exception_ptr e) {
      --running;
      if (e) std::rethrow_exception(e);
    });
  }
  net::steady_timer timer(ex);
  timer.expires_after(std::chrono::seconds(1));  // warm-up
  co_await timer.async_wait(use_awaitable);
  shared.measuring = true;
  const auto began = Clock::now();
  timer.expires_after(std::chrono::seconds(seconds));
  co_await timer.async_wait(use_awaitable);
  shared.measuring = false;
  const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
  shared.stop = true;
  while (running > 0) {
    timer.expires_after(std::chrono::milliseconds(5));
    co_await timer.async_wait(use_awaitable);
  }
  std::ranges::sort(shared.latencies_ms);
  std::printf("{\"rate\":%.1f,\"p50\":%.3f,\"p99\":%.3f,\"failures\":%d}\n",
              shared.latencies_ms.size() / elapsed, Percentile(shared.latencies_ms, 50),
              Percentile(shared.latencies_ms, 99), shared.failures);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && std::string_view(argv[6]) == "stateless")) {
    std::cerr << "usage: http_load PORT SECONDS SESSIONS TOOL ARGUMENTS_JSON [stateless]\n";
    return 2;
  }
  Shared shared;
  shared.port = static_cast<uint16_t>(std::stoi(argv[1]));
  const int seconds = std::stoi(argv[2]);
  const int sessions = std::stoi(argv[3]);
  json::object params;
  params["name"] = argv[4];
  params["arguments"] = json::parse(argv[5]);
  shared.stateless = argc == 7;
  if (shared.stateless) {
    params["_meta"] = {
        {"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
        {"io.modelcontextprotocol/clientInfo", {{"name", "http_load"}, {"version", "1"}}},
        {"io.modelcontextprotocol/clientCapabilities", json::object()}};
  }
  shared.call_params = json::serialize(params);
  net::io_context io;
  int status = 0;
  net::co_spawn(io, Run(shared, sessions, seconds), [&status](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& err) {
      std::cerr << "http_load: " << err.what() << "\n";
      status = 1;
    }
  });
  io.run();
  return status;
}
