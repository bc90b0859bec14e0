/*
 * Turns operation names into tool names that clients accept. A name is kept when it is non-empty,
 * at most kMaxToolName bytes long, and made only of ASCII letters, digits, "_" and "-". Otherwise
 * ToolNameAliases gives it its sanitized form when that is acceptable and unambiguous. Failing
 * that, it gets a sanitized prefix plus an eight-digit FNV-1a hash, retried with an attempt number
 * until unused.
 */
#include "catalog/tool_names.h"

#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "util/utf8.h"

namespace korvel::catalog {

namespace {

// Room for the sanitized name in front of "_" and 8 hex digits.
constexpr size_t kHashedPrefix = kMaxToolName - 9;

bool IsSafeChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::string Hex8(uint32_t h) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", h);
  return buf;
}

}  // namespace

bool IsClientSafe(std::string_view name) {
  if (name.empty() || name.size() > kMaxToolName) return false;
  for (char c : name) {
    if (!IsSafeChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string SanitizeToolName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    i += utf8::Decode(name, i, &c);
    // Each code point becomes one ASCII byte whatever its UTF-8 length, so "get pets/{id}" becomes
    // "get_pets__id_". Cutting the result by bytes therefore never splits a character.
    out += IsSafeChar(c) ? static_cast<char>(c) : '_';
  }
  return out;
}

uint32_t Fnv1a(std::string_view s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string HashedToolName(std::string_view name, int attempt) {
  return HashSuffixed(name, name, attempt);
}

std::string HashSuffixed(std::string_view name, std::string_view hashed, int attempt) {
  std::string text(hashed);
  // The attempt number changes the hashed text, so each retry gives a different hash, while
  // attempt 0 hashes the text unchanged.
  if (attempt > 0) text += "#" + std::to_string(attempt);
  return SanitizeToolName(name).substr(0, kHashedPrefix) + "_" + Hex8(Fnv1a(text));
}

std::unordered_map<std::string, std::string> ToolNameAliases(
    const std::vector<std::string>& names, std::span<const std::string_view> reserved) {
  std::unordered_set<std::string_view> taken(reserved.begin(), reserved.end());
  taken.reserve(2 * names.size() + reserved.size());
  // The names that need an alias, each with its sanitized form.
  std::vector<std::pair<const std::string*, std::string>> needing;
  for (const std::string& name : names) {
    // A name needs an alias when clients would refuse it or when it equals a reserved name.
    if (IsClientSafe(name) && !taken.contains(name)) continue;
    needing.emplace_back(&name, SanitizeToolName(name));
  }
  for (const std::string& name : names) {
    // Every acceptable operation name is marked taken before any alias is chosen, so no alias can
    // equal one.
    if (IsClientSafe(name)) taken.insert(name);
  }
  // A sanitized form that two operations share would be ambiguous: both get
  // a hashed alias, so neither alias depends on which of them came first.
  std::unordered_map<std::string_view, int> uses(needing.size());
  // For example, "a.b" and "a b" both sanitize to "a_b", so neither takes that form and both get
  // hashed aliases.
  for (const auto& [name, plain] : needing) ++uses[plain];

  std::unordered_map<std::string, std::string> aliases(needing.size());
  for (const auto& [name, plain] : needing) {
    // A sanitized form can still be refused, for instance when it is longer than kMaxToolName; it
    // then falls to the hashed alias.
    if (IsClientSafe(plain) && uses[plain] == 1 && !taken.contains(plain)) {
      aliases[*name] = plain;
    }
  }
  for (const auto& [name, alias] : aliases) taken.insert(alias);
  // Hashed aliases are assigned in the order of names, so with sorted input the retry counts
  // depend only on the set of names.
  for (const auto& [name, plain] : needing) {
    if (aliases.contains(*name)) continue;
    std::string alias = HashedToolName(*name, 0);
    for (int attempt = 1; taken.contains(alias); ++attempt) alias = HashedToolName(*name, attempt);
    taken.insert(aliases.emplace(*name, std::move(alias)).first->second);
  }
  return aliases;
}

}  // namespace korvel::catalog
