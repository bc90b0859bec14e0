/*
 * Reads tool-call arguments from a JSON value that may be anything, mapping absent or wrongly
 * typed members to an empty or zero result instead of failing. Each reader looks up the member
 * with MemberOf, then accepts only the kinds it knows.
 */
#include "metatools/args.h"

#include <cmath>

#include "util/json_member.h"
#include "util/number.h"
#include "util/text.h"

namespace korvel::metatools {

namespace bj = boost::json;

using json::MemberOf;

std::string_view StringArg(const bj::value& args, std::string_view name) {
  const bj::value* v = MemberOf(args, name);
  if (v == nullptr || !v->is_string()) return {};
  return v->get_string();
}

std::vector<std::string> ListArg(const bj::value& args, std::string_view name) {
  std::vector<std::string> out;
  const bj::value* v = MemberOf(args, name);
  if (v == nullptr) return out;
  // A single non-empty string becomes a one-entry list.
  if (v->is_string() && !v->get_string().empty()) out.emplace_back(v->get_string());
  if (v->is_array()) {
    for (const bj::value& e : v->get_array()) {
      if (e.is_string() && !e.get_string().empty()) out.emplace_back(e.get_string());
    }
  }
  return out;
}

bool FlagArg(const bj::value& args, std::string_view name) {
  const bj::value* v = MemberOf(args, name);
  if (v == nullptr) return false;
  if (v->is_bool()) return v->get_bool();
  return v->is_string() && text::EqualFold(v->get_string(), "true");
}

uint64_t CountArg(const bj::value& args, std::string_view name) {
  const bj::value* v = MemberOf(args, name);
  if (v == nullptr) return 0;
  // Zero and negatives read as 0, the value that means absent.
  if (v->is_int64()) return v->get_int64() > 0 ? static_cast<uint64_t>(v->get_int64()) : 0;
  if (v->is_uint64()) return v->get_uint64();
  if (v->is_double()) {
    double d = v->get_double();
    // Only integral doubles from 1 up count: 3.0 gives 3, while 2.5 and 0.0 give 0; the 1e18 bound
    // keeps the cast within uint64_t.
    return d >= 1 && d < 1e18 && std::floor(d) == d ? static_cast<uint64_t>(d) : 0;
  }
  if (!v->is_string()) return 0;
  // Surrounding white space is trimmed first, so " 12 " gives 12; text that does not parse gives
  // 0.
  std::string_view s = text::TrimSpace(v->get_string());
  return text::ParseWhole<uint64_t>(s).value_or(0);
}

bj::object ObjectArg(const bj::value& args, std::string_view name) {
  const bj::value* v = MemberOf(args, name);
  if (v == nullptr) return {};
  return AsObject(*v);
}

bj::object AsObject(const bj::value& args) {
  if (!args.is_object()) return {};
  return args.get_object();
}

}  // namespace korvel::metatools
