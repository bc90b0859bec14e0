// MendSchemas: a walk over the schema positions of the document tree that
// mends each schema object's keywords and retargets its reference, and the
// JSON pointer reading that retargeting needs.
#include "specloader/schema_mend.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "specloader/fragment.h"
#include "specloader/schema_keywords.h"

namespace korvel::specloader {
namespace {

namespace bj = boost::json;

constexpr std::string_view kLegacyPrefix = "#/definitions/";

// Deeper schemas are left as they are; the readers already bound nesting.
constexpr int kMaxMendDepth = 1000;

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

bool IsCleanName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string UnescapeToken(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~' && i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) {
      out += s[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The reference tokens of a same-document reference ("#/a/b"), decoded;
// nullopt for any other form, the document root "#" included.
std::optional<std::vector<std::string>> PointerTokens(std::string_view ref) {
  if (!ref.starts_with("#/")) return std::nullopt;
  std::string pointer = PercentDecode(ref.substr(1));
  std::vector<std::string> tokens;
  size_t begin = 1;
  while (true) {
    size_t end = pointer.find('/', begin);
    tokens.push_back(UnescapeToken(std::string_view(pointer).substr(begin, end - begin)));
    if (end == std::string::npos) return tokens;
    begin = end + 1;
  }
}

// Whether a reference may name node: only schemas can be definitions.
bool IsTarget(const bj::value& node) { return node.is_object() || node.is_bool(); }

// Array indexes of a JSON pointer: decimal digits without a leading zero.
std::optional<size_t> Index(std::string_view token) {
  if (token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0'))
    return std::nullopt;
  size_t n = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

bj::value* Walk(bj::value* at, const std::vector<std::string>& tokens) {
  for (const std::string& token : tokens) {
    if (bj::object* o = at->if_object()) {
      at = o->if_contains(token);
    } else if (bj::array* a = at->if_array()) {
      std::optional<size_t> i = Index(token);
      at = i && *i < a->size() ? &(*a)[*i] : nullptr;
    } else {
      at = nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

// A definition name made of the pointer's tokens (those after
// components/schemas when it points there), other characters as "_".
std::string NameFromTokens(const std::vector<std::string>& tokens) {
  size_t from = tokens.size() > 2 && tokens[0] == "components" && tokens[1] == "schemas" ? 2 : 0;
  std::string name;
  for (size_t i = from; i < tokens.size(); ++i) {
    if (!name.empty()) name += '_';
    for (char c : tokens[i]) name += IsNameChar(c) ? c : '_';
  }
  return name.empty() ? "schema" : name;
}

// Two walks over the same schemas. The first only reads: it decides what
// becomes of each reference and names the schemas that references reach.
// The second rewrites. Nodes are found again by their pointers afterwards,
// since removing a member may move its siblings in memory.
class Mender {
 public:
  explicit Mender(bj::value& root) : root_(root) {
    bj::value* schemas = Walk(&root, {"components", "schemas"});
    components_ = schemas ? schemas->if_object() : nullptr;
  }

  std::vector<ExtraDefinition> Run() {
    WalkAll();
    mutate_ = true;
    walked_.clear();
    WalkAll();
    std::vector<ExtraDefinition> out;
    for (const Extra& e : extras_) {
      // A target that mending took apart accepts anything, like a reference
      // that resolves nowhere.
      static const bj::value kAnything = bj::object();
      const bj::value* node = Walk(&root_, e.tokens);
      out.push_back({e.name, node && IsTarget(*node) ? node : &kAnything});
    }
    return out;
  }

 private:
  struct Extra {
    std::string name;
    std::vector<std::string> tokens;  // where the schema is
  };

  void WalkAll() {
    ForEachSchemaRoot([&](bj::value& v) { Schema(v, 0); });
    for (size_t i = 0; i < extras_.size(); ++i) {  // grows while the first walk runs
      if (bj::value* target = Walk(&root_, extras_[i].tokens)) Schema(*target, 0);
    }
  }

  template <typename Fn>
  void ForEachSchemaRoot(Fn fn) {
    if (components_) {
      for (auto& kv : *components_) fn(kv.value());
    }
    bj::value* params = Walk(&root_, {"components", "parameters"});
    if (params && params->is_object()) {
      for (auto& kv : params->get_object()) ParameterSchema(kv.value(), fn);
    }
    // Operations use these through "#/components/requestBodies/" references.
    bj::value* bodies = Walk(&root_, {"components", "requestBodies"});
    if (bodies && bodies->is_object()) {
      for (auto& kv : bodies->get_object()) ContentSchemas(kv.value(), fn);
    }
    bj::value* paths = Walk(&root_, {"paths"});
    if (!paths || !paths->is_object()) return;
    for (auto& item : paths->get_object()) {
      if (!item.value().is_object()) continue;
      ParameterList(item.value().get_object(), fn);
      for (const char* method : {"get", "post", "put", "patch", "delete"}) {
        bj::value* op = item.value().get_object().if_contains(method);
        if (!op || !op->is_object()) continue;
        ParameterList(op->get_object(), fn);
        BodySchemas(*op, fn);
      }
    }
  }

  template <typename Fn>
  static void ParameterSchema(bj::value& param, Fn& fn) {
    bj::value* schema = param.is_object() ? param.get_object().if_contains("schema") : nullptr;
    if (schema) fn(*schema);
  }

  template <typename Fn>
  static void ParameterList(bj::object& owner, Fn& fn) {
    bj::value* list = owner.if_contains("parameters");
    if (!list || !list->is_array()) return;
    for (bj::value& p : list->get_array()) ParameterSchema(p, fn);
  }

  template <typename Fn>
  static void BodySchemas(bj::value& op, Fn& fn) {
    if (bj::value* body = Walk(&op, {"requestBody"})) ContentSchemas(*body, fn);
  }

  // The schema of every media type of a request body.
  template <typename Fn>
  static void ContentSchemas(bj::value& body, Fn& fn) {
    bj::value* content = Walk(&body, {"content"});
    if (!content || !content->is_object()) return;
    for (auto& media : content->get_object()) ParameterSchema(media.value(), fn);
  }

  void Schema(bj::value& v, int depth) {
    if (depth > kMaxMendDepth || !v.is_object()) return;
    if (!walked_.insert(&v).second) return;
    bj::object& o = v.get_object();
    if (mutate_) {
      MendKeywords(o);
      Rewrite(o);
    } else {
      Decide(o);
    }
    Children(o, depth + 1);
  }

  void Children(bj::object& o, int depth) {
    for (std::string_view key : kSubschemaMaps) {
      bj::value* map = o.if_contains(key);
      if (!map || !map->is_object()) continue;
      for (auto& kv : map->get_object()) Schema(kv.value(), depth);
    }
    for (std::string_view key : kSubschemas) {
      if (bj::value* one = o.if_contains(key)) Schema(*one, depth);
    }
    for (bj::value* list : SubschemaLists(o)) {
      for (bj::value& e : list->get_array()) Schema(e, depth);
    }
  }

  // The lists of subschemas of o, the draft 4 tuple form of "items" too.
  static std::vector<bj::value*> SubschemaLists(bj::object& o) {
    std::vector<bj::value*> lists;
    for (std::string_view key : kSubschemaLists) {
      if (bj::value* list = o.if_contains(key); list && list->is_array()) lists.push_back(list);
    }
    if (bj::value* items = o.if_contains("items"); items && items->is_array()) {
      lists.push_back(items);
    }
    return lists;
  }

  static const bj::string* RefText(const bj::object& o) {
    const bj::value* ref = o.if_contains("$ref");
    return ref ? ref->if_string() : nullptr;
  }

  // Decides, once per reference text, what the second walk writes for it.
  void Decide(const bj::object& o) {
    const bj::string* ref = RefText(o);
    if (!ref) return;
    std::string_view text = *ref;
    if (decisions_.contains(text) || Resolves(text)) return;
    decisions_.emplace(std::string(text), Retarget(text));
  }

  void Rewrite(bj::object& o) {
    const bj::string* ref = RefText(o);
    if (!ref) return;
    auto it = decisions_.find(std::string_view(*ref));
    if (it == decisions_.end()) return;
    if (it->second) {
      o["$ref"] = *it->second;
    } else {
      o.erase("$ref");
    }
  }

  // Whether ref resolves once copied into an input schema as it is: the
  // name of a component that is a schema after either prefix, and any
  // further tokens resolve inside that schema.
  bool Resolves(std::string_view ref) const {
    std::string_view rest;
    if (ref.starts_with(kComponentsPrefix)) {
      rest = ref.substr(kComponentsPrefix.size());
    } else if (ref.starts_with(kLegacyPrefix)) {
      rest = ref.substr(kLegacyPrefix.size());
    } else {
      return false;
    }
    std::string_view name = rest.substr(0, rest.find('/'));
    const bj::value* component = components_ ? components_->if_contains(name) : nullptr;
    if (!IsCleanName(name) || !component || !IsTarget(*component)) return false;
    if (name.size() == rest.size()) return true;
    auto tokens = PointerTokens(std::string(kComponentsPrefix) + std::string(rest));
    return tokens && Walk(&root_, *tokens) != nullptr;
  }

  // The reference that names ref's target as a definition, or nullopt when
  // ref reaches no schema of the document.
  std::optional<std::string> Retarget(std::string_view ref) {
    auto tokens = PointerTokens(ref);
    bj::value* target = tokens ? Walk(&root_, *tokens) : nullptr;
    if (target == nullptr || !IsTarget(*target)) return std::nullopt;
    return std::string(kComponentsPrefix) + NameFor(*target, std::move(*tokens));
  }

  std::string NameFor(const bj::value& target, std::vector<std::string> tokens) {
    if (auto it = named_.find(&target); it != named_.end()) return it->second;
    if (tokens.size() == 3 && tokens[0] == "components" && tokens[1] == "schemas" &&
        IsCleanName(tokens[2])) {
      return named_.emplace(&target, tokens[2]).first->second;
    }
    std::string base = NameFromTokens(tokens), name = base;
    for (int n = 2; Taken(name); ++n) name = base + "_" + std::to_string(n);
    extra_names_.insert(name);
    extras_.push_back({name, std::move(tokens)});
    return named_.emplace(&target, name).first->second;
  }

  bool Taken(std::string_view name) const {
    return (components_ && components_->contains(name)) || extra_names_.contains(name);
  }

  bj::value& root_;
  bj::object* components_ = nullptr;  // components.schemas, when an object
  bool mutate_ = false;               // false in the first walk
  std::map<std::string, std::optional<std::string>, std::less<>> decisions_;  // nullopt: drop
  std::map<const bj::value*, std::string> named_;                             // first walk only
  std::set<std::string, std::less<>> extra_names_;
  std::vector<Extra> extras_;
  std::unordered_set<const bj::value*> walked_;
};

}  // namespace

std::vector<ExtraDefinition> MendSchemas(boost::json::value& root) { return Mender(root).Run(); }

}  // namespace korvel::specloader
