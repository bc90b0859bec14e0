#include "results/json_outline.h"

#include <limits>
#include <string>

#include "util/json_text.h"

namespace korvel::results {
namespace {

// One past the closing quote of the string starting at i.
size_t StringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// One past the number or literal starting at i.
size_t ScalarEnd(std::string_view s, size_t i) {
  while (i < s.size() && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return i;
}

}  // namespace

std::optional<Outline> Outline::Of(std::string_view text) {
  if (text.empty() || text.size() >= std::numeric_limits<uint32_t>::max()) return std::nullopt;
  Outline o;
  o.text_ = text;
  // Every value but the top-level one follows a comma or an opening
  // bracket: counting them (those inside strings too) bounds the nodes, so
  // the vector is allocated once.
  size_t bound = 1;
  for (char c : text) bound += c == ',' || c == '[' || c == '{';
  o.nodes_.reserve(bound);
  std::vector<uint32_t> open;  // containers not closed yet
  size_t i = 0;
  size_t key = 0;  // where the member now being read begins
  for (;;) {
    // A value starts at i.
    if (i >= text.size()) return std::nullopt;
    const auto index = static_cast<uint32_t>(o.nodes_.size());
    const bool member = !open.empty() && text[o.nodes_[open.back()].begin] == '{';
    o.nodes_.push_back({static_cast<uint32_t>(i), 0, static_cast<uint32_t>(member ? key : i), 0});
    char c = text[i];
    if (c == '{' || c == '[') {
      open.push_back(index);
      ++i;
      if (i < text.size() && (text[i] == '}' || text[i] == ']')) {
        open.pop_back();
        ++i;
        o.nodes_[index].end = static_cast<uint32_t>(i);
        o.nodes_[index].after = index + 1;
      } else {
        if (c == '{') {
          key = i;
          i = StringEnd(text, i) + 1;  // past the name and its colon
        }
        continue;
      }
    } else {
      i = c == '"' ? StringEnd(text, i) : ScalarEnd(text, i);
      o.nodes_[index].end = static_cast<uint32_t>(i);
      o.nodes_[index].after = index + 1;
    }
    // After a value: a comma, closing brackets, or the end.
    for (;;) {
      if (open.empty()) {
        if (i != text.size()) return std::nullopt;
        return o;
      }
      if (i >= text.size()) return std::nullopt;
      if (text[i] == ',') {
        ++i;
        if (text[o.nodes_[open.back()].begin] == '{') {
          key = i;
          i = StringEnd(text, i) + 1;
        }
        break;
      }
      OutlineNode& closed = o.nodes_[open.back()];
      open.pop_back();
      ++i;
      closed.end = static_cast<uint32_t>(i);
      closed.after = static_cast<uint32_t>(o.nodes_.size());
    }
  }
}

std::string_view Outline::Span(uint32_t i) const {
  return text_.substr(nodes_[i].begin, nodes_[i].end - nodes_[i].begin);
}

std::string_view Outline::MemberSpan(uint32_t i) const {
  return text_.substr(nodes_[i].key_begin, nodes_[i].end - nodes_[i].key_begin);
}

std::string Outline::Name(uint32_t i) const {
  const OutlineNode& n = nodes_[i];
  if (n.key_begin == n.begin) return {};
  std::string_view token = text_.substr(n.key_begin, n.begin - n.key_begin - 1);
  if (token.find('\\') == std::string_view::npos) {
    return std::string(token.substr(1, token.size() - 2));
  }
  auto v = json::Parse(token);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::optional<std::string> Outline::StringValue(uint32_t i) const {
  if (kind(i) != '"') return std::nullopt;
  std::string_view token = Span(i);
  if (token.find('\\') == std::string_view::npos) {
    return std::string(token.substr(1, token.size() - 2));
  }
  auto v = json::Parse(token);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string(v->get_string());
}

std::vector<uint32_t> Outline::Children(uint32_t i) const {
  std::vector<uint32_t> out;
  if (kind(i) != '{' && kind(i) != '[') return out;
  for (uint32_t c = i + 1; c < nodes_[i].after; c = nodes_[c].after) out.push_back(c);
  return out;
}

std::optional<uint32_t> Outline::Member(uint32_t i, std::string_view name) const {
  if (kind(i) != '{') return std::nullopt;
  for (uint32_t c = i + 1; c < nodes_[i].after; c = nodes_[c].after) {
    if (Name(c) == name) return c;
  }
  return std::nullopt;
}

}  // namespace korvel::results
