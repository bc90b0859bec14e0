// Reads the input as an API description (JSON or YAML) into tool specs.
// Reading may fail; when it succeeds every spec must have a known method and
// an input schema that is a JSON object whose references resolve inside it.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "schema_refs.h"
#include "specloader/parse.h"
#include "util/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  static const std::set<std::string, std::less<>> kMethods = {"GET", "POST", "PUT", "PATCH",
                                                              "DELETE"};
  auto description = specloader::ParseDescription({reinterpret_cast<const char*>(data), size});
  if (!description) return 0;
  for (const specloader::ToolSpec& spec : description->specs) {
    if (!kMethods.contains(spec.method)) std::abort();
    auto schema = json::Parse(spec.input_schema.Text());
    if (!schema || !schema->is_object() || !fuzz::RefsResolve(*schema, *schema)) std::abort();
  }
  return 0;
}
