// One upstream operation offered as a tool, and the result of one fetch of
// the API description.
#pragma once

#include <string>
#include <vector>

namespace korvel::specloader {

struct ToolSpec {
  std::string Name;         // operationId, or method_path (not unique)
  std::string Method;       // GET, POST, PUT, PATCH or DELETE
  std::string Path;         // the path template as written, {placeholders} included
  std::vector<std::string> PathParams;   // in parameter-pass order; may repeat
  std::vector<std::string> QueryParams;  // in parameter-pass order; may repeat
  std::vector<std::string> Tags;         // document order; empty when absent
  std::string Description;  // summary and description combined
  std::string InputSchema;  // compact JSON object text, keys in byte order
};

struct Loader {
  std::vector<ToolSpec> Specs;  // in extraction order
  std::string Raw;              // the document bytes exactly as received
};

}  // namespace korvel::specloader
