// Helpers for tests that run the built korvel-mcp binary and speak JSON-RPC
// lines with it.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <optional>
#include <string>

#include "test_util/subprocess.h"
#include "util/json_text.h"

namespace korvel::testing {

// A loopback URL on which nothing listens: fetches fail at once.
inline constexpr char kClosedURL[] = "http://127.0.0.1:9";

inline std::unique_ptr<Subprocess> StartServer(const std::string& api_url) {
  Subprocess::Options opts;
  opts.env["KORVEL_API_URL"] = api_url;
  return Subprocess::Start(KORVEL_MCP_BINARY, opts);
}

// Reads the next stdout line and parses it as JSON; fails the test (and
// returns null) when none arrives or it is not JSON.
inline boost::json::value ReadMessage(
    Subprocess& p, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  auto line = p.ReadLine(timeout);
  if (!line) {
    ADD_FAILURE() << "no answer; stderr:\n" << p.Stderr();
    return nullptr;
  }
  auto v = json::Parse(*line);
  if (!v) {
    ADD_FAILURE() << "not JSON: " << *line;
    return nullptr;
  }
  return *v;
}

// Sends a request and returns its answer.
inline boost::json::value Request(Subprocess& p, const std::string& line) {
  p.WriteLine(line);
  return ReadMessage(p);
}

inline std::string Initialize(Subprocess& p) {
  auto r = Request(
      p,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})");
  p.WriteLine(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  return boost::json::serialize(r);
}

// Calls a tool and returns the result's text; is_error receives the flag.
inline std::string CallTool(Subprocess& p, int id, const std::string& tool,
                            const std::string& arguments_json, bool* is_error = nullptr) {
  auto r = Request(p, R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                          R"(,"method":"tools/call","params":{"name":")" + tool +
                          R"(","arguments":)" + arguments_json + "}}");
  const auto* result = r.is_object() ? r.as_object().if_contains("result") : nullptr;
  if (!result) {
    ADD_FAILURE() << "no result: " << boost::json::serialize(r);
    return "";
  }
  if (is_error) {
    const auto* flag = result->as_object().if_contains("isError");
    *is_error = flag && flag->is_bool() && flag->get_bool();
  }
  return std::string(result->at("content").at(0).at("text").as_string());
}

// One answer and the list-change notifications read on the way.
struct Answer {
  std::string line;  // the answer exactly as written
  boost::json::value message;
  std::string text;
  bool is_error = false;
  int list_changes = 0;
};

// Sends a request and reads lines until the answer with this id. Tool list
// notifications are written by another thread than tool results, so they may
// come before or after the answer: they are counted, anything else fails.
inline Answer Exchange(Subprocess& p, int id, const std::string& method,
                       const std::string& params) {
  p.WriteLine(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
              R"(","params":)" + params + "}");
  Answer a;
  for (;;) {
    std::optional<std::string> line = p.ReadLine(std::chrono::seconds(15));
    if (!line) {
      ADD_FAILURE() << "no answer; stderr:\n" << p.Stderr();
      return a;
    }
    Result<boost::json::value> m = json::Parse(*line);
    if (!m || !m->is_object()) {
      ADD_FAILURE() << "not a JSON object: " << *line;
      return a;
    }
    const boost::json::object& o = m->as_object();
    if (const boost::json::value* got = o.if_contains("id"); got && *got == id) {
      a.line = *line;
      a.message = *m;
      break;
    }
    if (o.if_contains("method") && o.at("method") == "notifications/tools/list_changed") {
      ++a.list_changes;
      continue;
    }
    ADD_FAILURE() << "unexpected message: " << *line;
    return a;
  }
  const boost::json::object* result =
      a.message.as_object().if_contains("result") ? &a.message.at("result").as_object() : nullptr;
  if (result && result->contains("content")) {
    // The first item's text; an image alone has none.
    const boost::json::value* first = result->at("content").as_array().if_contains(0);
    const boost::json::object* item = first ? first->if_object() : nullptr;
    if (item && item->contains("text")) a.text = std::string(item->at("text").as_string());
    const boost::json::value* flag = result->if_contains("isError");
    a.is_error = flag && flag->is_bool() && flag->get_bool();
  }
  return a;
}

}  // namespace korvel::testing
