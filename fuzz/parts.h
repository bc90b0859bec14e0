// Splitting a fuzzer's input into the several inputs a target needs: one per
// line for all but the last, which takes the rest. Seeds stay readable text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::fuzz {

// Exactly count parts of the data: the first count - 1 lines (without their
// "\n"; empty when the data has fewer lines) and then whatever follows.
inline std::vector<std::string_view> SplitParts(const std::uint8_t* data, std::size_t size,
                                                std::size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    std::size_t end = rest.find('\n');
    parts.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  parts.push_back(rest);
  return parts;
}

// The parts separated by tabs; none for empty text.
inline std::vector<std::string> SplitTabs(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    std::size_t end = text.find('\t');
    out.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return out;
}

}  // namespace korvel::fuzz
