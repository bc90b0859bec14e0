/*
 * Resolves same-document JSON pointers and uses them to inline parameter and request-body
 * references. PointerTokens splits a "#/..." reference into unescaped tokens, and Walk follows
 * those tokens through objects and arrays. Target follows chains of "$ref" objects for at most
 * kMaxHops steps, and InlineParameterReferences applies this to the path-level parameters and to
 * the five methods of each path item.
 */
#include "specloader/pointer.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// Bounds a reference chain, so that a cycle ends as an unresolved reference instead of looping.
constexpr int kMaxHops = 8;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" needs two hex digits after it: "%7B" becomes "{", while "%" followed by anything else
    // is kept as is.
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string UnescapeToken(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // "~0" gives "~" and "~1" gives "/", and any other "~" stays. Percent decoding runs first, so
    // "%7E1" also ends up as "/".
    if (s[i] == '~' && i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) {
      out += s[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// An array index of a JSON pointer: decimal digits without a leading zero.
std::optional<size_t> Index(std::string_view token) {
  // At most nine digits keeps n below 10^9, so n cannot overflow; "0" is accepted and "01" is not.
  if (token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0'))
    return std::nullopt;
  size_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::optional<std::vector<std::string>> PointerTokens(std::string_view ref) {
  if (!ref.starts_with("#/")) return std::nullopt;
  // Decoding happens before splitting, so an encoded "%2F" separates tokens; substr(1) drops the
  // "#", and begin = 1 skips the leading "/".
  std::string pointer = PercentDecode(ref.substr(1));
  std::vector<std::string> tokens;
  size_t begin = 1;
  while (true) {
    size_t end = pointer.find('/', begin);
    // Example: "#/a~1b/0" gives "a/b" and "0", and "#/" gives one empty token; at npos, end -
    // begin wraps to a large length that substr cuts to the rest of the string.
    tokens.push_back(UnescapeToken(std::string_view(pointer).substr(begin, end - begin)));
    if (end == std::string::npos) return tokens;
    begin = end + 1;
  }
}

bj::value* Walk(bj::value* at, const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    if (bj::object* o = at->if_object()) {
      at = o->if_contains(token);
    } else if (bj::array* a = at->if_array()) {
      std::optional<size_t> i = Index(token);
      at = i && *i < a->size() ? &(*a)[*i] : nullptr;
    } else {
      at = nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

namespace {

// The object that node, a reference, names at the end of its chain; null
// when the chain breaks, leaves the document or loops.
const bj::object* Target(bj::value& root, const bj::value& node) {
  const bj::value* at = &node;
  // Each hop reads "$ref" from the current object; a non-object, a "$ref" that is not a string, or
  // a pointer not of the "#/" form ends the chain with null.
  for (int hop = 0; hop < kMaxHops; ++hop) {
    const bj::object* o = at->if_object();
    const bj::value* ref = o ? o->if_contains("$ref") : nullptr;
    if (!ref) return o;
    const bj::string* text = ref->if_string();
    auto tokens = text ? PointerTokens(*text) : std::nullopt;
    at = tokens ? Walk(&root, *tokens) : nullptr;
    if (!at) return nullptr;
  }
  // A chain still on a reference after kMaxHops hops also gives null, so a loop of any length ends
  // here.
  return nullptr;
}

void Inline(bj::value& root, bj::value& node) {
  const bj::object* o = node.if_object();
  if (!o || !o->contains("$ref")) return;
  // A reference that does not resolve leaves node untouched.
  if (const bj::object* target = Target(root, node); target && !target->contains("$ref")) {
    bj::object copy = *target;  // a copy first: the target may sit inside node's own list
    node = std::move(copy);
  }
}

void InlineList(bj::value& root, bj::object& owner) {
  bj::value* list = owner.if_contains("parameters");
  if (!list || !list->is_array()) return;
  for (bj::value& p : list->get_array()) Inline(root, p);
}

}  // namespace

void InlineParameterReferences(bj::value& root) {
  // A single "paths" token reaches root["paths"]; a root that is not an object gives null.
  bj::value* paths = Walk(&root, {"paths"});
  if (!paths || !paths->is_object()) return;
  for (auto& item : paths->get_object()) {
    if (!item.value().is_object()) continue;
    InlineList(root, item.value().get_object());
    // Only these five method keys are visited, so other members of a path item keep their
    // references.
    for (const char* method : {"get", "post", "put", "patch", "delete"}) {
      bj::value* op = item.value().get_object().if_contains(method);
      if (!op || !op->is_object()) continue;
      InlineList(root, op->get_object());
      // Only the request body itself is replaced; references inside the copied object are not
      // followed.
      if (bj::value* body = op->get_object().if_contains("requestBody")) Inline(root, *body);
    }
  }
}

}  // namespace korvel::specloader
