// The names under which operations become native tools. Operation names may
// hold any character ("repos/get"), but the model APIs behind widely used
// clients accept only tool names of 1 to 64 characters of [A-Za-z0-9_-], and
// one other name makes them refuse the whole tool list; such an operation is
// registered under an alias that they accept.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvel::catalog {

// The longest tool name the clients accept.
inline constexpr size_t kMaxToolName = 64;

// Whether name is 1 to 64 characters of [A-Za-z0-9_-].
bool IsClientSafe(std::string_view name);

// name with every code point outside [A-Za-z0-9_-], and every byte that is
// not valid UTF-8, replaced by one "_".
std::string SanitizeToolName(std::string_view name);

// The 32-bit FNV-1a hash of the bytes of s.
uint32_t Fnv1a(std::string_view s);

// SanitizeToolName(name) cut to its first 55 characters, then "_" and the
// hash as 8 lower-case hex digits: 64 characters at most. The hash is of
// name at attempt 0, else of name, "#" and the attempt in decimal (a fresh
// hash for the rare alias that is taken already).
std::string HashedToolName(std::string_view name, int attempt);

// The same form with the hash of hashed (and "#" and attempt after attempt
// 0) in place of the hash of name: HashedToolName(name, attempt) is
// HashSuffixed(name, name, attempt).
std::string HashSuffixed(std::string_view name, std::string_view hashed, int attempt);

// The alias of each operation name that needs one, keyed by operation name;
// names that are client-safe and not reserved stay tools under their own
// name and are not listed. An alias is SanitizeToolName(name) when that is
// at most 64 characters long and no other tool name (a reserved name,
// another operation's name or its sanitized form) equals it; otherwise
// HashedToolName(name, 0), or the first later attempt that is still free,
// taken in the order of names. names must be ascending and each once, so the
// result depends only on the set of names. All aliases differ from each
// other, from the reserved names and from every operation name.
std::unordered_map<std::string, std::string> ToolNameAliases(
    const std::vector<std::string>& names, std::span<const std::string_view> reserved);

}  // namespace korvel::catalog
