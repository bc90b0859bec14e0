/*
 * Turns argument names that some model APIs would refuse into aliases they accept, and maps the
 * aliases back in each call. PortableArgumentName rewrites a name one code point at a time,
 * turning comparison signs into words through SignWords. ArgumentAliases applies it to every name
 * that fails IsPortableArgumentName and replaces any form that collides, or is still not portable,
 * with a hashed one. ArgumentAliasesOf gathers a schema's names for it, and RealArgumentNames
 * undoes the aliases in a call's arguments.
 */
#include "catalog/argument_names.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalog/tool_names.h"
#include "util/utf8.h"

namespace korvel::catalog {

namespace {

// The longest argument name the model APIs accept.
constexpr size_t kMaxArgumentName = 64;

bool IsPortableChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

// The words that stand for the comparison signs of a run of characters
// outside the portable ones, the signs read as APIs use them in filters.
std::string SignWords(std::string_view run) {
  // The two-character signs come before their one-character prefixes, so "<=" reads as "le" and
  // not as "lt" followed by a skipped "=".
  constexpr std::pair<std::string_view, std::string_view> kSigns[] = {
      {"<=", "le"}, {">=", "ge"}, {"!=", "ne"}, {"<", "lt"}, {">", "gt"}, {"=", "eq"}};
  std::string words;
  for (size_t i = 0; i < run.size();) {
    bool matched = false;
    for (const auto& [sign, word] : kSigns) {
      if (!run.substr(i).starts_with(sign)) continue;
      if (!words.empty()) words += '_';
      words += word;
      i += sign.size();
      matched = true;
      break;
    }
    if (!matched) ++i;
  }
  return words;
}

}  // namespace

bool IsPortableArgumentName(std::string_view name) {
  if (name.empty() || name.size() > kMaxArgumentName) return false;
  for (char c : name) {
    if (!IsPortableChar(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string PortableArgumentName(std::string_view name) {
  std::string out;
  std::string run;  // the characters outside the portable ones met last
  // Writes the run's words, with a "_" before them when something precedes and either more follows
  // or there are words, and a "_" after them when more follows. So "EndTime<" ends as
  // "EndTime_lt", "a<b" as "a_lt_b", "page[size]" as "page_size", and a leading "$" adds nothing.
  auto end_run = [&](bool at_end) {
    std::string words = SignWords(run);
    run.clear();
    if (!out.empty() && (!at_end || !words.empty())) out += '_';
    out += words;
    if (!words.empty() && !at_end) out += '_';
  };
  for (size_t i = 0; i < name.size();) {
    char32_t c;
    size_t size = utf8::Decode(name, i, &c);
    if (IsPortableChar(c)) {
      if (!run.empty()) end_run(false);
      out += static_cast<char>(c);
    } else {
      run.append(name.substr(i, size));
    }
    i += size;
  }
  if (!run.empty()) end_run(true);
  return out;
}

std::vector<ArgumentAlias> ArgumentAliases(const std::vector<std::string>& names) {
  std::vector<ArgumentAlias> aliases;
  for (const std::string& name : names) {
    if (!IsPortableArgumentName(name)) aliases.push_back({name, PortableArgumentName(name)});
  }
  if (aliases.empty()) return aliases;
  // taken and uses hold views into names and the aliases' strings, so neither vector may grow from
  // here on.
  std::unordered_set<std::string_view> taken(names.begin(), names.end());
  // A form that two arguments share would be ambiguous: both get a hashed
  // alias, so neither depends on which of them came first.
  std::unordered_map<std::string_view, int> uses;
  for (const ArgumentAlias& a : aliases) ++uses[a.alias];
  std::vector<bool> hashed(aliases.size());
  for (size_t i = 0; i < aliases.size(); ++i) {
    const std::string& plain = aliases[i].alias;
    // Hashed when the plain form is empty, over 64 characters or otherwise not portable; when two
    // aliases share it ("page[size]" and "page(size)" both give "page_size"); or when it is
    // already an argument's own name.
    hashed[i] = !IsPortableArgumentName(plain) || uses[plain] > 1 || taken.contains(plain);
  }
  // Plain aliases are reserved before any hashed one is made, so a hashed alias never takes a form
  // that a plain alias kept.
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (!hashed[i]) taken.insert(aliases[i].alias);
  }
  for (size_t i = 0; i < aliases.size(); ++i) {
    if (!hashed[i]) continue;
    std::string plain = std::move(aliases[i].alias);
    std::string alias = HashSuffixed(plain, aliases[i].name, 0);
    for (int attempt = 1; taken.contains(alias); ++attempt) {
      alias = HashSuffixed(plain, aliases[i].name, attempt);
    }
    aliases[i].alias = std::move(alias);
    taken.insert(aliases[i].alias);
  }
  return aliases;
}

std::vector<ArgumentAlias> ArgumentAliasesOf(const SchemaRoot& schema) {
  std::vector<std::string> names;
  names.reserve(schema.properties.size());
  for (const auto& [name, node] : schema.properties) names.push_back(name);
  for (const std::string& name : schema.required) {
    if (!schema.properties.contains(name)) names.push_back(name);
  }
  // Sorting and removing duplicates meets ArgumentAliases' expectation of ascending names, each
  // given once.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return ArgumentAliases(names);
}

boost::json::object RealArgumentNames(boost::json::object args,
                                      const std::vector<ArgumentAlias>& aliases) {
  for (const ArgumentAlias& a : aliases) {
    auto it = args.find(a.alias);
    if (it == args.end()) continue;
    // When the call also gave the own name, that value stands. The alias's member is dropped
    // either way, so {"EndTime_lt": 5} becomes {"EndTime<": 5}.
    if (!args.contains(a.name)) args[a.name] = std::move(it->value());
    args.erase(a.alias);
  }
  return args;
}

}  // namespace korvel::catalog
