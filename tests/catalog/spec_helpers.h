// Tool specs for the tests that build operation indexes: an operation named,
// placed and documented in one call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "specloader/tool_spec.h"

namespace korvel::catalog::testing {

inline specloader::ToolSpec Spec(std::string name, std::string method, std::string path,
                                 std::vector<std::string> tags = {}, std::string description = "",
                                 std::string schema = R"({"type":"object"})",
                                 std::vector<std::string> path_params = {},
                                 std::vector<std::string> query_params = {}) {
  specloader::ToolSpec s;
  s.name = std::move(name);
  s.method = std::move(method);
  s.path = std::move(path);
  s.tags = std::move(tags);
  s.description = std::move(description);
  s.input_schema = std::move(schema);
  s.params = specloader::PlainParams(path_params, query_params);
  return s;
}

// Operations without tags, whose categories come from their paths: customers
// (a, b), orders (c) and other (d, whose path names nothing).
inline std::vector<specloader::ToolSpec> UntaggedSpecs() {
  return {Spec("a", "GET", "/api/v1/customers"), Spec("b", "GET", "/api/v1/customers/{id}"),
          Spec("c", "POST", "/api/v1/orders/{id}/refunds"), Spec("d", "GET", "/api/v1/{id}")};
}

}  // namespace korvel::catalog::testing
