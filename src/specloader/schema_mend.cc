// MendSchemas: a walk over the schema positions of the document tree that
// mends each schema object's keywords and retargets its reference, and the
// retargeting that reading a JSON pointer allows.
#include "specloader/schema_mend.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "specloader/fragment.h"
#include "specloader/pointer.h"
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

// Whether a reference may name node: only schemas can be definitions.
bool IsTarget(const bj::value& node) { return node.is_object() || node.is_bool(); }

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

// One walk over the schemas that only reads: it decides what becomes of
// each reference, names the schemas that references reach, and notes each
// schema object that needs rewriting with its depth in the document. Then
// the noted objects are rewritten, deepest first: rewriting an object may
// move its members in memory, and by then every object among them is done.
// Most schemas need nothing, so the rewriting costs little. Nodes that
// references reach are found again by their pointers afterwards.
class Mender {
 public:
  explicit Mender(bj::value& root) : root_(root) {
    bj::value* schemas = Walk(&root, {"components", "schemas"});
    components_ = schemas ? schemas->if_object() : nullptr;
  }

  std::vector<ExtraDefinition> Run(MendNotes* notes) {
    WalkAll();
    if (notes) {
      notes->keywords_mended = keywords_mended_;
      for (const auto& [ref, target] : decisions_) {
        if (!target) notes->refs_removed.push_back(ref);
      }
    }
    std::stable_sort(dirty_.begin(), dirty_.end(),
                     [](const Dirty& a, const Dirty& b) { return a.depth > b.depth; });
    for (const Dirty& d : dirty_) Rewrite(d.node->get_object());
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
  struct Dirty {
    bj::value* node;  // a schema object
    int depth;        // in the document: the number of steps from its root
  };

  // The walk starts from the schemas that loading reads directly and goes on
  // to each component schema that a reference reaches (component schemas
  // that no operation's input reaches are never copied into an input
  // schema, and are left as they are). These roots lie apart and a walk from
  // one never reaches another, so it needs no record of what it has seen;
  // the other schemas that references reach may lie anywhere, so the walks
  // from them look it up.
  void WalkAll() {
    ForEachSchemaRoot([&](bj::value& v, int depth) { Schema(v, depth, 0); });
    WalkReached();
    if (extras_.empty()) return;
    std::sort(walked_.begin(), walked_.end());
    checking_ = true;
    for (size_t i = 0; i < extras_.size(); ++i) {  // grows while the walk runs
      const std::vector<std::string>& tokens = extras_[i].tokens;
      if (bj::value* target = Walk(&root_, tokens)) {
        Schema(*target, static_cast<int>(tokens.size()), 0);
      }
      WalkReached();
    }
  }

  // Walks the queued component schemas, and those they reach in turn.
  void WalkReached() {
    while (!queued_.empty()) {
      bj::value* component = queued_.back();
      queued_.pop_back();
      Schema(*component, 3, 0);
    }
  }

  // Calls fn(schema, depth in the document) for each schema of a parameter
  // or a request body: the schemas that loading reads directly.
  template <typename Fn>
  void ForEachSchemaRoot(Fn fn) {
    bj::value* params = Walk(&root_, {"components", "parameters"});
    if (params && params->is_object()) {
      for (auto& kv : params->get_object()) {
        ReachNamedInValue(kv.value(), 0);
        ParameterSchema(kv.value(), 3, fn);
      }
    }
    bj::value* bodies = Walk(&root_, {"components", "requestBodies"});
    if (bodies && bodies->is_object()) {
      for (auto& kv : bodies->get_object()) BodySchemas(kv.value(), 3, fn);
    }
    bj::value* paths = Walk(&root_, {"paths"});
    if (!paths || !paths->is_object()) return;
    for (auto& item : paths->get_object()) {
      if (!item.value().is_object()) continue;
      ParameterList(item.value().get_object(), 2, fn);
      for (const char* method : {"get", "post", "put", "patch", "delete"}) {
        bj::value* op = item.value().get_object().if_contains(method);
        if (!op || !op->is_object()) continue;
        ParameterList(op->get_object(), 3, fn);
        if (bj::value* body = op->get_object().if_contains("requestBody")) {
          BodySchemas(*body, 4, fn);
        }
      }
    }
  }

  // depth: the parameter's own.
  template <typename Fn>
  static void ParameterSchema(bj::value& param, int depth, Fn& fn) {
    bj::value* schema = param.is_object() ? param.get_object().if_contains("schema") : nullptr;
    if (schema) fn(*schema, depth + 1);
  }

  // depth: the owner's.
  template <typename Fn>
  void ParameterList(bj::object& owner, int depth, Fn& fn) {
    bj::value* list = owner.if_contains("parameters");
    if (!list || !list->is_array()) return;
    for (bj::value& p : list->get_array()) {
      ReachNamedInValue(p, 0);  // a parameter's description goes into the input schema
      ParameterSchema(p, depth + 2, fn);
    }
  }

  // depth: the request body's.
  template <typename Fn>
  static void BodySchemas(bj::value& body, int depth, Fn& fn) {
    bj::value* content = body.is_object() ? body.get_object().if_contains("content") : nullptr;
    if (!content || !content->is_object()) return;
    for (auto& media : content->get_object()) ParameterSchema(media.value(), depth + 2, fn);
  }

  // The members of one schema object that the walk needs, read in one pass:
  // its reference, its subschema keywords in table order with "items" as a
  // list (the draft 4 tuple form) after all of them, and whether any of its
  // keywords needs rewriting.
  struct Members {
    const bj::string* ref = nullptr;
    std::array<bj::value*, kSubschemaSlots + 1> slots{};
    bool mend = false;
  };

  Members ReadMembers(bj::object& o) {
    Members m;
    for (auto& kv : o) {
      if (kv.key() == "$ref") {
        m.ref = kv.value().if_string();
        m.mend = m.mend || m.ref == nullptr;
        continue;
      }
      KeywordFacts facts = InspectKeyword(kv.key(), kv.value());
      m.mend = m.mend || facts.needs_mending;
      ReachNamedIn(kv.key());
      if (facts.slot < 0) {
        ReachNamedInValue(kv.value(), 0);
        continue;
      }
      int slot = kv.value().is_array() && kv.key() == "items" ? kSubschemaSlots : facts.slot;
      m.slots[slot] = &kv.value();
    }
    return m;
  }

  // depth: in the document; walk_depth: schemas passed through from the
  // walk's root, which bounds the walk.
  void Schema(bj::value& v, int depth, int walk_depth) {
    if (walk_depth > kMaxMendDepth) return;
    if (!v.is_object()) {  // copied as it is, names in its text included
      ReachNamedInValue(v, 0);
      return;
    }
    if (!checking_) {
      walked_.push_back(&v);
    } else if (std::binary_search(walked_.begin(), walked_.end(), &v) ||
               !walked_later_.insert(&v).second) {
      return;
    }
    Members m = ReadMembers(v.get_object());
    if (m.mend) ++keywords_mended_;
    if (m.ref) Decide(*m.ref);
    if (m.mend || (m.ref && decisions_.contains(std::string_view(*m.ref)))) {
      dirty_.push_back({&v, depth});
    }
    Children(m, depth + 1, walk_depth + 1);
  }

  // depth: the children's keywords'.
  void Children(const Members& m, int depth, int walk_depth) {
    constexpr int kFirstList = kSubschemaSlots - static_cast<int>(std::size(kSubschemaLists));
    for (int slot = 0; slot <= kSubschemaSlots; ++slot) {
      bj::value* v = m.slots[slot];
      if (v == nullptr) continue;
      if (slot < kSubschemaMapSlots) {
        if (bj::object* map = v->if_object()) {
          for (auto& kv : *map) {
            ReachNamedIn(kv.key());
            Schema(kv.value(), depth + 1, walk_depth);
          }
        }
      } else if (slot < kFirstList) {
        Schema(*v, depth, walk_depth);
      } else if (bj::array* list = v->if_array()) {
        for (bj::value& e : *list) Schema(e, depth + 1, walk_depth);
      }
    }
  }

  // Decides, once per reference text, what the rewriting writes for it.
  void Decide(std::string_view ref) {
    if (decisions_.contains(ref)) return;
    if (bj::value* component = ResolvedComponent(ref)) {
      Reach(component);
      return;
    }
    decisions_.emplace(std::string(ref), Retarget(ref));
  }

  // The object's keyword rewrites, then its reference's.
  void Rewrite(bj::object& o) {
    MendKeywords(o);
    const bj::value* member = o.if_contains("$ref");
    const bj::string* ref = member ? member->if_string() : nullptr;
    if (ref == nullptr) return;
    auto it = decisions_.find(std::string_view(*ref));
    if (it == decisions_.end()) return;
    if (it->second) {
      o["$ref"] = *it->second;
    } else {
      o.erase("$ref");
    }
  }

  // The component schema that ref names when ref resolves once copied into
  // an input schema as it is: the name of a component that is a schema
  // after either prefix, and any further tokens resolve inside that schema;
  // else nullptr.
  bj::value* ResolvedComponent(std::string_view ref) const {
    std::string_view rest;
    if (ref.starts_with(kComponentsPrefix)) {
      rest = ref.substr(kComponentsPrefix.size());
    } else if (ref.starts_with(kLegacyPrefix)) {
      rest = ref.substr(kLegacyPrefix.size());
    } else {
      return nullptr;
    }
    std::string_view name = rest.substr(0, rest.find('/'));
    bj::value* component = components_ ? components_->if_contains(name) : nullptr;
    if (!IsCleanName(name) || !component || !IsTarget(*component)) return nullptr;
    if (name.size() == rest.size()) return component;
    auto tokens = PointerTokens(std::string(kComponentsPrefix) + std::string(rest));
    return tokens && Walk(&root_, *tokens) != nullptr ? component : nullptr;
  }

  // Queues a component schema that a reference reaches for walking, once.
  void Reach(bj::value* component) {
    if (reached_.insert(component).second) queued_.push_back(component);
  }

  // An input schema copies every component schema whose name follows a
  // reference prefix anywhere in its text, descriptions and examples
  // included, so those are reached too. Names are matched as the copying
  // matches them: the longest run of name characters after the prefix.
  void ReachNamedIn(std::string_view s) {
    for (size_t at = s.find('#'); at != std::string_view::npos; at = s.find('#', at + 1)) {
      std::string_view rest = s.substr(at);
      size_t begin = rest.starts_with(kComponentsPrefix) ? kComponentsPrefix.size()
                     : rest.starts_with(kLegacyPrefix)   ? kLegacyPrefix.size()
                                                         : 0;
      if (begin == 0) continue;
      size_t end = begin;
      while (end < rest.size() && IsNameChar(rest[end])) ++end;
      bj::value* component = components_ && end > begin
                                 ? components_->if_contains(rest.substr(begin, end - begin))
                                 : nullptr;
      if (component && IsTarget(*component)) Reach(component);
    }
  }

  // ReachNamedIn for every key and string of v, a value the walk does not
  // visit as a schema.
  void ReachNamedInValue(const bj::value& v, int depth) {
    if (depth > kMaxMendDepth) return;
    if (const bj::string* s = v.if_string()) {
      ReachNamedIn(*s);
    } else if (const bj::object* o = v.if_object()) {
      for (const auto& kv : *o) {
        ReachNamedIn(kv.key());
        ReachNamedInValue(kv.value(), depth + 1);
      }
    } else if (const bj::array* a = v.if_array()) {
      for (const bj::value& e : *a) ReachNamedInValue(e, depth + 1);
    }
  }

  // The reference that names ref's target as a definition, or nullopt when
  // ref reaches no schema of the document.
  std::optional<std::string> Retarget(std::string_view ref) {
    auto tokens = PointerTokens(ref);
    bj::value* target = tokens ? Walk(&root_, *tokens) : nullptr;
    if (target == nullptr || !IsTarget(*target)) return std::nullopt;
    return std::string(kComponentsPrefix) + NameFor(target, std::move(*tokens));
  }

  std::string NameFor(bj::value* target, std::vector<std::string> tokens) {
    if (auto it = named_.find(target); it != named_.end()) return it->second;
    if (tokens.size() == 3 && tokens[0] == "components" && tokens[1] == "schemas" &&
        IsCleanName(tokens[2])) {
      Reach(target);
      return named_.emplace(target, tokens[2]).first->second;
    }
    std::string base = NameFromTokens(tokens), name = base;
    for (int n = 2; Taken(name); ++n) name = base + "_" + std::to_string(n);
    extra_names_.insert(name);
    extras_.push_back({name, std::move(tokens)});
    return named_.emplace(target, name).first->second;
  }

  bool Taken(std::string_view name) const {
    return (components_ && components_->contains(name)) || extra_names_.contains(name);
  }

  bj::value& root_;
  bj::object* components_ = nullptr;  // components.schemas, when an object
  std::map<std::string, std::optional<std::string>, std::less<>> decisions_;  // nullopt: drop
  std::map<const bj::value*, std::string> named_;  // pointers valid until the rewriting
  std::set<std::string, std::less<>> extra_names_;
  std::vector<Extra> extras_;
  std::vector<const bj::value*> walked_;  // from the roots; sorted once they are done
  bool checking_ = false;                 // walking from the schemas references reach
  std::unordered_set<const bj::value*> walked_later_;
  std::unordered_set<const bj::value*> reached_;  // component schemas queued, once each
  std::vector<bj::value*> queued_;                // reached and not yet walked
  std::vector<Dirty> dirty_;
  size_t keywords_mended_ = 0;  // objects of dirty_ whose keywords need mending
};

}  // namespace

std::vector<ExtraDefinition> MendSchemas(boost::json::value& root, MendNotes* notes) {
  return Mender(root).Run(notes);
}

}  // namespace korvel::specloader
