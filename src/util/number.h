// Whole-string number parsing: the text is the number and nothing else
// (no sign, no spaces, no trailing characters), in decimal.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace korvel::text {

// text as a non-negative whole number of type T; nullopt when it is empty,
// holds anything but digits, or overflows T.
template <std::unsigned_integral T>
std::optional<T> ParseWhole(std::string_view text) {
  T n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace korvel::text
