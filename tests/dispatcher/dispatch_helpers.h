// Helpers shared by the dispatcher's tests: arguments written as JSON text,
// and a dispatch that must fail before anything is sent.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dispatcher/dispatcher.h"
#include "test_util/fake_http_client.h"
#include "util/json_text.h"

namespace korvel::dispatcher::testing {

using korvel::testing::FakeHttpClient;

// The arguments a JSON object text holds; an empty object (and a test
// failure) when the text is not a JSON object.
inline boost::json::object Args(std::string_view json_text) {
  auto v = json::Parse(json_text);
  EXPECT_TRUE(v && v->is_object()) << json_text;
  return v && v->is_object() ? v->get_object() : boost::json::object();
}

// Dispatches a call from base_url through a client that allows no request,
// expecting an error result and no request sent. Returns the result, whose
// text the caller checks.
inline mcp::ToolResult DispatchUnsent(const std::string& base_url, const std::string& method,
                                      const std::string& path, const boost::json::object& args,
                                      const std::vector<std::string>& path_params) {
  auto client = std::make_shared<FakeHttpClient>();
  client->AllowOnly({});
  Dispatcher d(base_url, client);
  auto r = d.Dispatch(Context::Background(), method, path, args,
                      specloader::PlainParams(path_params, {}));
  EXPECT_TRUE(r.is_error);
  EXPECT_TRUE(client->requests().empty());
  return r;
}

}  // namespace korvel::dispatcher::testing
