#include "specloader/whole_body.h"

#include "specloader/flatten.h"
#include "specloader/fragment.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// The schema a "$ref" names in defs, in either the document's or the tool
// schema's form; null for any other reference or an unknown name.
const bj::value* Target(std::string_view ref, const Definitions& defs) {
  for (std::string_view prefix : {kComponentsPrefix, kDefinitionsPrefix}) {
    if (ref.starts_with(prefix)) return defs.Node(ref.substr(prefix.size()));
  }
  return nullptr;
}

// Whether a list of types holds "object".
bool NamesObject(const bj::array& types) {
  for (const bj::value& t : types) {
    if (t == "object") return true;
  }
  return false;
}

}  // namespace

bool IsNonObjectBody(const bj::value& schema, const Definitions& defs) {
  const bj::value* node = &schema;
  for (int hops = 0; node && node->is_object(); ++hops) {
    const bj::object& o = node->get_object();
    const bj::value* ref = o.if_contains("$ref");
    if (ref && ref->is_string() && hops < kMaxFlattenDepth) {
      node = Target(ref->get_string(), defs);
      continue;
    }
    const bj::value* type = o.if_contains("type");
    if (type && type->is_string()) return type->get_string() != "object";
    // A list of types is what a nullable schema becomes once mended:
    // ["array","null"] is as little an object as "array" is.
    if (type && type->is_array()) {
      return !type->get_array().empty() && !NamesObject(type->get_array());
    }
    return !type && o.contains("items");
  }
  return false;
}

std::string WholeBodyName(bool body_taken) { return body_taken ? "requestBody" : "body"; }

}  // namespace korvel::specloader
