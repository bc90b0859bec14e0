// Coerces fuzzed arguments (the rest of the input, a JSON object) to a fuzzed
// input schema (the first line), and reads every string argument with the
// number parsers. Coercion must keep exactly the members it was given.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "metatools/coerce.h"
#include "parts.h"
#include "util/json_text.h"

namespace {

// Reads s with both number parsers; an integer read must read back the same
// from its decimal text.
void ParseNumbers(std::string_view s) {
  using namespace korvel::metatools;
  if (auto n = ParseInteger(s); n && ParseInteger(std::to_string(*n)) != n) std::abort();
  (void)ParseFloat(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvel;
  auto parts = fuzz::SplitParts(data, size, 2);
  catalog::SchemaRoot root = catalog::DecodeSchemaRoot(parts[0]);
  auto args = json::Parse(parts[1]);
  if (!args || !args->is_object()) return 0;
  for (const auto& member : args->get_object()) {
    if (const auto* s = member.value().if_string()) ParseNumbers(*s);
  }
  boost::json::object coerced = metatools::Coerce(args->get_object(), root);
  if (coerced.size() != args->get_object().size()) std::abort();
  for (const auto& member : args->get_object()) {
    if (!coerced.contains(member.key())) std::abort();
  }
  return 0;
}
