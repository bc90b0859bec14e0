// An operation's input schema as stored: its own text plus shared references
// to the definition texts it carries, so that operations reaching the same
// definitions hold one copy of each between them. The full text is produced
// on demand, byte for byte what writing it whole would give.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::specloader {

// One entry of an input schema's "definitions": its name and compact text.
// One per definition per load, shared by every schema that carries it.
struct SharedDefinition {
  std::string name;
  std::string text;
};

class SchemaText {
 public:
  SchemaText() = default;
  // A schema held whole: whatever "definitions" it has are in the text.
  SchemaText(std::string whole) : own_(std::move(whole)) {}  // NOLINT: implicit on purpose
  // own without its "definitions" member, which Text() inserts at byte
  // definitions_at of own; defs in byte order of their names.
  SchemaText(std::string own, size_t definitions_at,
             std::vector<std::shared_ptr<const SharedDefinition>> defs);

  // The full compact JSON text. Allocates its size each call.
  std::string Text() const;

  // The text without the shared definitions (the whole text when there are none).
  const std::string& own() const { return own_; }
  // The shared definitions, in byte order of their names; empty for a whole text.
  const std::vector<std::shared_ptr<const SharedDefinition>>& definitions() const { return defs_; }

  bool empty() const { return own_.empty() && defs_.empty(); }

  friend bool operator==(const SchemaText& a, std::string_view b) { return a.Text() == b; }
  friend std::ostream& operator<<(std::ostream& out, const SchemaText& s) {
    return out << s.Text();
  }

 private:
  std::string own_;
  size_t definitions_at_ = 0;
  std::vector<std::shared_ptr<const SharedDefinition>> defs_;
};

}  // namespace korvel::specloader
