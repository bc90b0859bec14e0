#include "specloader/reader.h"

#include "specloader/json_reader.h"
#include "specloader/yaml_reader.h"

namespace korvel::specloader {
namespace {

bool IsBlank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

Result<DocumentTree> ReadDocument(std::string_view bytes) {
  if (IsBlank(bytes)) return DocumentTree{};
  auto json = ReadJSON(bytes);
  if (!json) return Fail(json.error());
  if (*json) return std::move(**json);
  // Not JSON: YAML, whose reader is far slower on large documents.
  auto yaml = ReadYAML(bytes);
  if (!yaml) return Fail(yaml.error());
  return DocumentTree{nullptr, std::move(*yaml)};
}

}  // namespace korvel::specloader
