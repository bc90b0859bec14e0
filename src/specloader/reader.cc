#include "specloader/reader.h"

#include <cmath>
#include <string>
#include <vector>

#include "specloader/json_reader.h"
#include "specloader/yaml_reader.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

bool IsBlank(std::string_view bytes) {
  return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool IsNonFinite(const bj::value& v) { return v.is_double() && !std::isfinite(v.get_double()); }

// Takes every NaN or infinite number out of the tree under v, noting each
// at its place; tokens are the place of v. Objects keep their members'
// order.
void DropNonFinite(bj::value& v, std::vector<std::string>& tokens, Slips& slips) {
  auto note = [&](const bj::value& number) {
    std::vector<std::string_view> place(tokens.begin(), tokens.end());
    slips.push_back(SlipLine(SlipAction::kMended, place,
                             std::isnan(number.get_double())
                                 ? "a number that is NaN; left out"
                                 : "a number beyond the range of a double; left out"));
  };
  if (bj::object* o = v.if_object()) {
    for (auto it = o->begin(); it != o->end();) {
      tokens.emplace_back(it->key());
      if (IsNonFinite(it->value())) {
        note(it->value());
        it = o->stable_erase(it);
      } else {
        DropNonFinite(it->value(), tokens, slips);
        ++it;
      }
      tokens.pop_back();
    }
  } else if (bj::array* a = v.if_array()) {
    size_t index = 0;  // in the array as read
    for (auto it = a->begin(); it != a->end(); ++index) {
      tokens.push_back(std::to_string(index));
      if (IsNonFinite(*it)) {
        note(*it);
        it = a->erase(it);
      } else {
        DropNonFinite(*it, tokens, slips);
        ++it;
      }
      tokens.pop_back();
    }
  }
}

DocumentTree Finished(DocumentTree tree) {
  if (tree.non_finite) {
    std::vector<std::string> tokens;
    DropNonFinite(tree.root, tokens, tree.slips);
    tree.non_finite = false;
  }
  return tree;
}

}  // namespace

Result<DocumentTree> ReadDocument(std::string_view bytes) {
  if (IsBlank(bytes)) return DocumentTree{};
  if (std::optional<DocumentTree> json = ReadJSON(bytes)) return Finished(std::move(*json));
  // Not JSON: YAML, whose reader is far slower on large documents.
  auto yaml = ReadYAML(bytes);
  if (!yaml) return Fail(yaml.error());
  yaml->yaml = true;
  return Finished(std::move(*yaml));
}

}  // namespace korvel::specloader
