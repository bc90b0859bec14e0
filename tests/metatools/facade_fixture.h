// Test doubles for the facade: an HTTP client that records requests and
// answers from a script, a tool sink that keeps the tool list like the MCP
// server does, and helpers to build specs and call meta-tools.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/operation_index.h"
#include "catalog/spec_helpers.h"
#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "mcp/tool.h"
#include "metatools/facade.h"
#include "specloader/parse.h"
#include "specloader/tool_spec.h"
#include "test_util/fake_http_client.h"
#include "util/json_text.h"

namespace korvel::metatools::testing {

// The shared fake client: records every request; answers with respond
// (default: 200, text "ok").
using korvel::testing::FakeHttpClient;

// Keeps a tool list by name, replacing on add, like the MCP server.
class FakeSink : public mcp::ToolSink {
 public:
  void AddTools(std::vector<mcp::ServerTool> tools) override {
    std::lock_guard lock(mu_);
    ++add_calls_;
    for (auto& t : tools) {
      std::string name = t.tool.name;
      tools_[name] = std::move(t);
    }
  }
  void DeleteTools(const std::vector<std::string>& names) override {
    std::lock_guard lock(mu_);
    ++delete_calls_;
    for (const auto& n : names) tools_.erase(n);
  }

  std::vector<std::string> Names() const {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [name, tool] : tools_) out.push_back(name);
    return out;
  }
  // A copy of the registered tool, or nullopt.
  std::optional<mcp::ServerTool> Find(const std::string& name) const {
    std::lock_guard lock(mu_);
    auto it = tools_.find(name);
    if (it == tools_.end()) return std::nullopt;
    return it->second;
  }
  int add_calls() const {
    std::lock_guard lock(mu_);
    return add_calls_;
  }
  int delete_calls() const {
    std::lock_guard lock(mu_);
    return delete_calls_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, mcp::ServerTool> tools_;
  int add_calls_ = 0;
  int delete_calls_ = 0;
};

using catalog::testing::Spec;

inline boost::json::value JSON(std::string_view text) {
  auto v = korvel::json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : boost::json::value();
}

// A facade bound to sink over a dispatcher that sends through the real
// client to base_url, holding the operations of the description doc.
inline std::shared_ptr<Facade> WireFacade(const std::string& base_url, std::string_view doc,
                                          FakeSink& sink) {
  auto facade =
      Facade::New(std::make_shared<dispatcher::Dispatcher>(base_url, http::NewCurlClient()));
  facade->Bind(&sink);
  auto specs = specloader::Parse(doc);
  EXPECT_TRUE(specs) << specs.error().message();
  if (specs) facade->Update(std::move(*specs));
  return facade;
}

// A facade over a dispatcher whose HTTP client is a FakeHttpClient, bound to
// a FakeSink that already holds the five meta-tools.
class FacadeTest : public ::testing::Test {
 protected:
  FacadeTest()
      : client_(std::make_shared<FakeHttpClient>()),
        facade_(Facade::New(
            std::make_shared<dispatcher::Dispatcher>("http://upstream.test/api", client_))) {
    facade_->Bind(&sink_);
    sink_.AddTools(facade_->Tools());
  }

  // Calls one of the five meta-tools with arguments given as JSON text.
  mcp::ToolResult Call(const std::string& tool, std::string_view args_json = "{}") {
    return Invoke(MetaTool(tool), tool, args_json);
  }
  // Calls a tool registered in the sink (a native tool, say).
  mcp::ToolResult CallNative(const std::string& tool, std::string_view args_json = "{}") {
    std::optional<mcp::ServerTool> t = sink_.Find(tool);
    EXPECT_TRUE(t.has_value()) << tool << " is not registered";
    if (!t) return {};
    return Invoke(*t, tool, args_json);
  }
  mcp::ToolResult CallOp(const std::string& name, std::string_view op_args_json = "{}") {
    return Call("callOperation",
                R"({"name":")" + name + R"(","arguments":)" + std::string(op_args_json) + "}");
  }

  mcp::ServerTool MetaTool(const std::string& name) {
    for (auto& t : facade_->Tools()) {
      if (t.tool.name == name) return t;
    }
    ADD_FAILURE() << "no meta-tool " << name;
    return {};
  }

  // The URLs the upstream was asked for, in order.
  std::vector<std::string> URLs() const {
    std::vector<std::string> out;
    for (const auto& r : client_->requests()) out.push_back(r.method + " " + r.url);
    return out;
  }

  std::shared_ptr<FakeHttpClient> client_;
  FakeSink sink_;
  std::shared_ptr<Facade> facade_;

 private:
  static mcp::ToolResult Invoke(const mcp::ServerTool& tool, const std::string& name,
                                std::string_view args_json) {
    mcp::CallRequest req{name, JSON(args_json)};
    auto result = tool.handler(Context::Background(), req);
    EXPECT_TRUE(result.has_value()) << "handler returned an error value";
    return result ? *result : mcp::ToolResult{};
  }
};

}  // namespace korvel::metatools::testing
