// Helpers shared by the loader's tests: parse a document and look at the
// result as text, so a failing case shows the whole difference.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "specloader/parse.h"
#include "util/text.h"

namespace korvel::specloader::testing {

// The specs of doc; an empty list (and a test failure) when Parse fails.
inline std::vector<ToolSpec> MustParse(std::string_view doc) {
  auto specs = Parse(doc);
  if (!specs) {
    ADD_FAILURE() << "Parse failed: " << specs.error().message();
    return {};
  }
  return *specs;
}

// The text of Parse's error, or "" (and a test failure) when it succeeds.
inline std::string ParseError(std::string_view doc) {
  auto specs = Parse(doc);
  if (specs) {
    ADD_FAILURE() << "Parse succeeded with " << specs->size() << " specs";
    return "";
  }
  return specs.error().message();
}

// One line per field of every spec.
inline std::string Dump(const std::vector<ToolSpec>& specs) {
  std::string out;
  for (const ToolSpec& s : specs) {
    out += s.method + " " + s.path + "\n  name " + s.name + "\n  path [" +
           text::Join(ParamNames(s.params, ParamIn::kPath), ",") + "]\n  query [" +
           text::Join(ParamNames(s.params, ParamIn::kQuery), ",") + "]\n  tags [" +
           text::Join(s.tags, ",") + "]\n  description " + text::Quote(s.description) +
           "\n  schema " + s.input_schema.Text() + "\n";
  }
  return out;
}

// The input schema of the one operation, POST /x, of a document made of op
// and components (JSON texts).
inline std::string OneSchema(std::string_view op, std::string_view components = "{}") {
  std::string doc = R"({"paths":{"/x":{"post":)" + std::string(op) + R"(}},"components":)" +
                    std::string(components) + "}";
  std::vector<ToolSpec> specs = MustParse(doc);
  if (specs.size() != 1) {
    ADD_FAILURE() << "want one spec, got " << specs.size();
    return "";
  }
  return specs[0].input_schema.Text();
}

}  // namespace korvel::specloader::testing
