/*
 * Builds an input schema's full JSON text by splicing the shared definitions, as one "definitions"
 * member, into the schema's own text at a stored byte offset.
 */
#include "specloader/schema_text.h"

#include "util/json_text.h"

namespace korvel::specloader {

SchemaText::SchemaText(std::string own, size_t definitions_at,
                       std::vector<std::shared_ptr<const SharedDefinition>> defs)
    : own_(std::move(own)), definitions_at_(definitions_at), defs_(std::move(defs)) {}

std::string SchemaText::Text() const {
  // With no shared definitions, own_ already is the whole text.
  if (defs_.empty()) return own_;
  size_t size = own_.size() + 16;
  for (const auto& def : defs_) size += def->name.size() + def->text.size() + 4;
  std::string out;
  out.reserve(size);
  out.append(own_, 0, definitions_at_);
  out += "\"definitions\":{";
  for (const auto& def : defs_) {
    // Only the first entry follows the opening brace directly; every later one needs a separating
    // comma.
    if (out.back() != '{') out += ',';
    json::AppendQuoted(out, def->name);
    out += ':';
    out += def->text;
  }
  out += "},";
  out.append(own_, definitions_at_);
  return out;
}

}  // namespace korvel::specloader
