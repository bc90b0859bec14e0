#include "specloader/inline_refs.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "specloader/tool_spec.h"
#include "util/json_text.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

// The most JSON values an inlined schema holds. A description whose
// definitions each reference others several times grows exponentially once
// inlined; past this the remaining references are cut like a cycle.
constexpr size_t kMaxValues = 200000;

bj::value Stub(std::string_view name, std::string_view why) {
  return bj::object{{"description", std::string(name) + " (" + std::string(why) + ")"},
                    {"type", "object"}};
}

class Inliner {
 public:
  explicit Inliner(const bj::object* defs) : defs_(defs) {}

  bj::value Expand(const bj::value& node) {
    ++values_;
    if (const bj::array* items = node.if_array()) {
      bj::array out;
      out.reserve(items->size());
      for (const bj::value& item : *items) out.push_back(Expand(item));
      return out;
    }
    const bj::object* obj = node.if_object();
    if (!obj) return node;
    const bj::value* ref = obj->if_contains("$ref");
    if (!ref || !ref->is_string()) return ExpandMembers(*obj);
    std::string_view target = ref->get_string();
    bj::object rest = ExpandMembers(*obj, /*skip_ref=*/true).get_object();
    if (!target.starts_with(kDefinitionsPrefix)) return rest;
    bj::value named = Definition(target.substr(kDefinitionsPrefix.size()));
    if (rest.empty()) return named;
    bj::value& all_of = rest["allOf"];
    if (!all_of.is_array()) all_of = bj::array();
    all_of.get_array().push_back(std::move(named));
    return rest;
  }

 private:
  bj::value ExpandMembers(const bj::object& obj, bool skip_ref = false) {
    bj::object out;
    for (const bj::key_value_pair& kv : obj) {
      if (skip_ref && kv.key() == "$ref") continue;
      out.emplace(kv.key(), Expand(kv.value()));
    }
    return out;
  }

  // The expansion of the definition name. One that made no cut reads the
  // same wherever it is met, so it is expanded once.
  bj::value Definition(std::string_view name) {
    if (std::find(path_.begin(), path_.end(), name) != path_.end()) {
      cut_ = true;
      return Stub(name, "recursive");
    }
    if (auto it = memo_.find(std::string(name)); it != memo_.end()) {
      if (values_ + it->second.values > kMaxValues) return Stub(name, "left out: schema too large");
      values_ += it->second.values;
      return it->second.value;
    }
    const bj::value* schema = defs_ ? defs_->if_contains(name) : nullptr;
    if (!schema) return bj::object();
    if (values_ >= kMaxValues) return Stub(name, "left out: schema too large");
    const bool cut_before = std::exchange(cut_, false);
    const size_t values_before = values_;
    path_.emplace_back(name);
    bj::value out = Expand(*schema);
    path_.pop_back();
    if (!cut_) memo_.emplace(std::string(name), Memo{out, values_ - values_before});
    cut_ = cut_ || cut_before;
    return out;
  }

  const bj::object* defs_;
  std::vector<std::string> path_;  // the definitions being expanded, outermost first
  struct Memo {
    bj::value value;
    size_t values;  // how many JSON values it holds
  };
  std::unordered_map<std::string, Memo> memo_;
  bool cut_ = false;   // whether the expansion under way cut a cycle
  size_t values_ = 0;  // JSON values written so far
};

}  // namespace

Result<std::string> InlineReferences(std::string_view schema) {
  auto root = json::Parse(schema);
  if (!root) return Fail(root.error());
  bj::object* obj = root->if_object();
  if (!obj) return json::Write(*root);
  bj::value defs;
  if (bj::value* found = obj->if_contains("definitions")) {
    defs = std::move(*found);
    obj->erase("definitions");
  }
  Inliner inliner(defs.if_object());
  return json::Write(inliner.Expand(*root));
}

}  // namespace korvel::specloader
