// Builds the input schema of one operation, POST /x/{id}, from a fuzzed
// operation object (the first line) and components object (the rest), so
// that mutations land in what the schema builder reads rather than in the
// document around it. The schema must come out as one JSON object whose
// references resolve inside it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "parts.h"
#include "schema_refs.h"
#include "specloader/parse.h"
#include "util/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  auto parts = fuzz::SplitParts(data, size, 2);
  std::string doc = R"({"openapi":"3.0.3","paths":{"/x/{id}":{"post":)" + std::string(parts[0]) +
                    R"(}},"components":)" + std::string(parts[1]) + "}";
  auto specs = specloader::Parse(doc);
  if (!specs) return 0;
  for (const specloader::ToolSpec& spec : *specs) {
    auto schema = json::Parse(spec.input_schema.Text());
    if (!schema || !schema->is_object() || !fuzz::RefsResolve(*schema, *schema)) std::abort();
  }
  return 0;
}
