// An outline of compact JSON text: one node per value, in document order,
// each with its byte span and the end of its subtree. Results are measured,
// cut and filtered on it without building a JSON tree of their values, and
// every token is copied byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace korvel::results {

struct OutlineNode {
  uint32_t begin;      // the value's first byte
  uint32_t end;        // one past its last byte
  uint32_t key_begin;  // an object member's name (its opening quote); else begin
  uint32_t after;      // the index of the first node after this value's subtree
};

class Outline {
 public:
  // The outline of text, which must be compact JSON as json::Compact writes
  // it (one valid value, no white space between tokens). nullopt when it is
  // not, or when it is 4 GB or larger.
  static std::optional<Outline> Of(std::string_view text);

  std::string_view text() const { return text_; }
  const std::vector<OutlineNode>& nodes() const { return nodes_; }
  const OutlineNode& node(uint32_t i) const { return nodes_[i]; }
  // The value's first byte: '{', '[', '"', or that of a number or literal.
  char kind(uint32_t i) const { return text_[nodes_[i].begin]; }
  std::string_view Span(uint32_t i) const;        // the value
  std::string_view MemberSpan(uint32_t i) const;  // name, colon and value
  // The member's name, decoded. Empty for a value that is not a member.
  std::string Name(uint32_t i) const;
  // A string value decoded; nullopt for any other value.
  std::optional<std::string> StringValue(uint32_t i) const;
  // The children of a container, in order.
  std::vector<uint32_t> Children(uint32_t i) const;
  // The member of object i named name; nullopt when i is not an object or
  // has none.
  std::optional<uint32_t> Member(uint32_t i, std::string_view name) const;

 private:
  std::string_view text_;
  std::vector<OutlineNode> nodes_;
};

}  // namespace korvel::results
