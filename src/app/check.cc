/*
 * Builds the check report by running the server's own fetch, parse and update steps through a
 * dispatcher that sends nothing, then renders that report. BuildCheckReport fills CheckReport in
 * stages and stops at the first failure, setting report.error and keeping the fields filled so
 * far. ReadSpecs gathers per-operation notes from the parsed specs. After update succeeds,
 * ReadIndex copies what the backend's published operation index holds. CheckText and CheckJSON
 * present the same report as lines or as one object, and CheckExitStatus turns it into 0 or 1.
 */
#include "app/check.h"

#include <algorithm>
#include <boost/json.hpp>
#include <memory>
#include <string_view>

#include "catalog/categories.h"
#include "catalog/tool_names.h"
#include "dispatcher/dispatcher.h"
#include "dispatcher/parameters.h"
#include "metatools/backend.h"
#include "specloader/inline_refs.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::app {
namespace {

namespace bj = boost::json;
using specloader::ParamIn;
using specloader::ToolSpec;

// Where the categories of specs (as the description gives them) come from.
std::string CategoriesFrom(config::CategoriesFrom from, const std::vector<ToolSpec>& specs) {
  if (from == config::CategoriesFrom::kTags) return "tags (KORVEL_CATEGORIES=tags)";
  if (from == config::CategoriesFrom::kPaths) return "paths (KORVEL_CATEGORIES=paths)";
  // Under auto the answer rests on the specs: when no operation has a tag, categories come from
  // paths. Otherwise, when catalog::DominantTag names a tag, the text says that tag's operations
  // go by path.
  bool tagged =
      std::any_of(specs.begin(), specs.end(), [](const ToolSpec& s) { return !s.tags.empty(); });
  if (!tagged) return "paths (no operation has a tag)";
  if (auto tag = catalog::DominantTag(specs)) {
    return "tags, and paths for the operations of the tag " + text::InQuotes(*tag) +
           ", which holds more than half of them";
  }
  return "tags";
}

// This text serves as a reason stored in CheckAlias::why and also as a marker. CheckText compares
// why against this exact text to state it once in the header, so both uses must keep the same
// wording.
constexpr std::string_view kUnsafeName =
    "clients accept only names of 1 to 64 characters of [A-Za-z0-9_-]";

// Only the client-safe test is made here. Every alias whose name passes it is given the own-tool
// reason.
std::string AliasReason(const std::string& name) {
  if (!catalog::IsClientSafe(name)) return std::string(kUnsafeName);
  return "the name of one of korvel-mcp's own tools";
}

// Why the body of spec is offered as one argument: what its schema is
// (followed through one reference to a definition).
std::string WholeBodyReason(const ToolSpec& spec) {
  using specloader::BodyFormat;
  // Text and binary bodies are explained by their format alone, without reading the schema.
  if (spec.body.format == BodyFormat::kText) return "text, sent as it is";
  if (spec.body.format == BodyFormat::kBinary) return "bytes, given as base64";
  // The body schema sits at properties[whole_argument] of the input schema. Any missing or
  // non-object step leaves o null, which gives the "not an object" reason.
  auto root = json::Parse(spec.input_schema.Text());
  const bj::object* top = root ? root->if_object() : nullptr;
  const bj::value* props = top ? top->if_contains("properties") : nullptr;
  const bj::value* schema = props && props->is_object()
                                ? props->as_object().if_contains(spec.body.whole_argument)
                                : nullptr;
  const bj::object* o = schema ? schema->if_object() : nullptr;
  // A $ref is followed one level only. When it names a definition, o becomes that definition, or
  // null if it is missing. Any other $ref leaves o on the referring object. top cannot be null
  // here, because o was reached through it.
  if (const bj::value* ref = o ? o->if_contains("$ref") : nullptr; ref && ref->is_string()) {
    std::string_view name = ref->get_string();
    const bj::value* defs = top->if_contains("definitions");
    if (name.starts_with(specloader::kDefinitionsPrefix) && defs && defs->is_object()) {
      name.remove_prefix(specloader::kDefinitionsPrefix.size());
      const bj::value* def = defs->as_object().if_contains(name);
      o = def ? def->if_object() : nullptr;
    }
  }
  if (!o) return "a schema that is not an object";
  // These keywords are tested in this order, so a schema with both oneOf and type reports oneOf.
  for (const char* keyword : {"oneOf", "anyOf", "allOf"}) {
    if (o->contains(keyword)) return std::string("\"") + keyword + "\" at its top level";
  }
  const bj::value* type = o->if_contains("type");
  // A type string other than object explains itself, and so does a type array, serialized as JSON,
  // for example ["object","null"]. An object type or a missing type falls through to the last
  // reason.
  if (type && type->is_string() && type->get_string() != "object") {
    return "of type " + std::string(type->get_string());
  }
  if (type && type->is_array()) return "of type " + bj::serialize(*type);
  return "an object that names no property";
}

// The notes on the schemas and the serialization of specs, in document order.
void ReadSpecs(const std::vector<ToolSpec>& specs, CheckReport& report) {
  for (const ToolSpec& spec : specs) {
    // Each note records the operation's method and path, so that both renderings can name the
    // operation.
    auto note = [&spec](std::vector<CheckNote>& notes, std::string what) {
      notes.push_back({spec.method, spec.path, std::move(what)});
    };
    for (const specloader::ParamSpec& p : spec.params) {
      // Parameters that have a content_type are left out of the style check.
      if (p.content_type.empty() && !dispatcher::StyleFits(p.in, p.style)) {
        note(report.unexpressed, std::string(dispatcher::LocationName(p.in)) + " parameter " +
                                     text::InQuotes(p.name) + " in style " + p.style +
                                     ", which a " + dispatcher::LocationName(p.in) +
                                     " cannot carry");
      }
    }
    if (!spec.body.whole_argument.empty()) {
      note(report.whole_bodies, "argument " + text::InQuotes(spec.body.whole_argument) + " (" +
                                    spec.body.media_type + "): " + WholeBodyReason(spec));
    }
    for (const auto& [argument, field] : spec.body.renamed) {
      note(report.renamed_fields, "body field " + text::InQuotes(field) + " is argument " +
                                      text::InQuotes(argument) + ": a parameter has its name");
    }
    // Only input schemas that carry definitions count toward with_references. Inlining is tried
    // just for the report, and only when the tools would inline as well.
    if (spec.input_schema.definitions().empty()) continue;
    ++report.with_references;
    if (!report.inline_refs) continue;
    // The inlined text is searched for the marker strings InlineReferences writes into it. A
    // failure, a recursive cut and a size cut each give one note, and a recursive cut is reported
    // ahead of a size cut when both are present.
    auto inlined = specloader::InlineReferences(spec.input_schema.Text());
    if (!inlined) {
      note(report.references_cut, inlined.error().message());
    } else if (inlined->find(" (recursive)\"") != std::string::npos) {
      note(report.references_cut, "a recursive reference is cut");
    } else if (inlined->find(" (left out: schema too large)\"") != std::string::npos) {
      note(report.references_cut, "references are cut: the schema is too large");
    }
  }
}

// The filter settings that are set, as the report names them; empty when
// none is.
std::string FilterSettings(const config::Config& cfg) {
  // Example: include rules together with read-only give "KORVEL_INCLUDE, KORVEL_READ_ONLY=1"; with
  // no rules and read-only off, the result is empty.
  std::vector<std::string> set;
  if (!cfg.include_rules.empty()) set.push_back("KORVEL_INCLUDE");
  if (!cfg.exclude_rules.empty()) set.push_back("KORVEL_EXCLUDE");
  if (cfg.read_only) set.push_back("KORVEL_READ_ONLY=1");
  return text::Join(set, ", ");
}

// Fills the parts of report that the published operation index gives.
void ReadIndex(const catalog::OperationIndex& index, CheckReport& report) {
  // operations counts the names the index kept, and described counts the description's operations.
  // CheckText prints them as "keep N of M".
  report.operations = index.names.size();
  report.described = index.described;
  report.unmatched_rules = index.unmatched_rules;
  // Categories keep by_tag's iteration order, each with its operation count.
  for (const auto& [tag, names] : index.by_tag) report.categories.emplace_back(tag, names.size());
  report.renamed = index.renamed;
  // Every alias in by_alias gets a row naming its operation's own name. The rows are then sorted
  // by alias so both renderings list them in that order.
  for (const auto& [alias, op] : index.by_alias) {
    report.aliases.push_back({alias, op->spec.name, AliasReason(op->spec.name)});
  }
  std::sort(report.aliases.begin(), report.aliases.end(),
            [](const CheckAlias& a, const CheckAlias& b) { return a.alias < b.alias; });
}

std::string NoteLines(std::string_view title, const std::vector<CheckNote>& notes) {
  // Example: "references cut" with two notes gives "references cut: 2" followed by two indented
  // "METHOD PATH: what" lines. With no notes, only the header with 0 is printed.
  std::string out = std::string(title) + ": " + std::to_string(notes.size()) + "\n";
  for (const CheckNote& n : notes) out += "  " + n.method + " " + n.path + ": " + n.what + "\n";
  return out;
}

bj::array NotesJSON(const std::vector<CheckNote>& notes) {
  bj::array out;
  for (const CheckNote& n : notes) {
    out.push_back(bj::object{{"method", n.method}, {"path", n.path}, {"what", n.what}});
  }
  return out;
}

}  // namespace

CheckReport BuildCheckReport(const config::Config& cfg, FetchClients clients) {
  CheckReport report;
  // read_from is set before any fetch, so even a failed report names the location, with its
  // password hidden.
  const std::string location = DescriptionLocation(cfg);
  report.read_from = url::Redact(location);
  report.inline_refs = cfg.inline_schema_refs;
  // The dispatcher only holds the API's address here: nothing is sent.
  auto disp = std::make_shared<dispatcher::Dispatcher>(cfg.api_base_url, clients.plain,
                                                       cfg.max_result_bytes);
  // The backend and deps are built the way the server builds them, so that update publishes the
  // operation index that ReadIndex reads afterwards.
  auto backend = metatools::Backend::New(disp, FacadeOptionsOf(cfg));
  ReconcilerDeps deps = DescriptionDeps(cfg, clients, backend, disp);

  // Each failing stage returns at once with error set. Fields filled in earlier stages stay in the
  // report, and CheckJSON still shows them.
  auto raw = deps.fetch_raw(location);
  if (!raw) {
    report.error = raw.error().message();
    return report;
  }
  auto description = deps.parse(*raw);
  if (!description) {
    report.error = description.error().message();
    return report;
  }
  // The parsed description's yaml flag chooses the format name.
  report.format = description->yaml ? "YAML" : "JSON";
  report.version = description->version;
  report.slips = description->slips;
  report.mends = description->mends;
  report.categories_from = CategoriesFrom(cfg.categories_from, description->specs);
  // When KORVEL_API_KEY cannot be placed, PlaceKey writes the reason into key_problem. The
  // placement, which may be empty, is then passed to SchemeNeeds.
  std::optional<auth::KeyPlace> key =
      auth::PlaceKey(cfg, description->security, &report.key_problem);
  report.schemes = auth::SchemeNeeds(cfg, description->security, key);
  // Spec notes are taken before update, so a description that update rejects still carries them
  // into the JSON.
  ReadSpecs(description->specs, report);
  if (auto used = deps.update(*description); !used) {
    report.error = used.error().message();
    return report;
  }
  // The base is read back from the dispatcher after update, because with no configured API URL the
  // base comes from the description. base_from_description records exactly that case.
  report.api_base = url::Redact(disp->base_url());
  report.base_from_description = cfg.api_base_url.empty();
  ReadIndex(*backend->operation_index(), report);
  report.filters = FilterSettings(cfg);
  return report;
}

std::string CheckText(const CheckReport& r) {
  std::string out = "description: " + r.read_from;
  // Format and version are empty when the fetch or the parse failed, and then the parenthesis is
  // dropped. An empty version alone gives, for example, "(JSON)".
  if (!r.format.empty()) {
    out += " (" + r.format + (r.version.empty() ? "" : ", " + r.version) + ")";
  }
  out += "\n";
  // After an error, only the location, the error and a zero count are printed, whatever else the
  // report holds.
  if (!r.error.empty()) return out + "error: " + r.error + "\noperations: 0\n";
  out +=
      "API base: " + r.api_base + (r.base_from_description ? " (from the description)" : "") + "\n";
  out += "operations: " + std::to_string(r.operations) + "\n";
  // Example: 40 operations described and 12 kept under an include rule print "filters: keep 12 of
  // 40 operations (KORVEL_INCLUDE)", followed by one line per unmatched rule.
  if (!r.filters.empty()) {
    out += "filters: keep " + std::to_string(r.operations) + " of " + std::to_string(r.described) +
           " operations (" + r.filters + ")\n";
    for (const std::string& line : r.unmatched_rules) out += "  " + line + "\n";
  }
  out +=
      "categories: " + std::to_string(r.categories.size()) + ", from " + r.categories_from + "\n";
  for (const auto& [name, size] : r.categories) {
    out += "  " + name + ": " + std::to_string(size) + "\n";
  }
  out += "mended or skipped: " + std::to_string(r.slips.size()) + "\n";
  for (const std::string& line : r.slips) out += "  " + line + "\n";
  out += "derived names: " + std::to_string(r.renamed.size()) + "\n";
  for (const catalog::Renamed& renamed : r.renamed) {
    out += "  " + catalog::RenamedLine(renamed) + "\n";
  }
  // Nearly every alias has the one reason; only the others say theirs.
  bool unsafe = std::any_of(r.aliases.begin(), r.aliases.end(),
                            [](const CheckAlias& a) { return a.why == kUnsafeName; });
  out += "aliases: " + std::to_string(r.aliases.size()) +
         (unsafe ? " (" + std::string(kUnsafeName) + ")" : "") + "\n";
  for (const CheckAlias& a : r.aliases) {
    out += "  " + a.alias + " for " + text::InQuotes(a.name) +
           (a.why == kUnsafeName ? "" : ": " + a.why) + "\n";
  }
  out += "input schemas with references: " + std::to_string(r.with_references) +
         (r.inline_refs ? ", inlined (KORVEL_SCHEMA_REFS=inline)" : ", kept as definitions") + "\n";
  // Cut-reference notes are filled only while inlining is on, so they are listed only then.
  if (r.inline_refs) out += NoteLines("references cut", r.references_cut);
  out +=
      "schema objects mended: " + std::to_string(r.mends.keywords_mended) +
      " (keywords in their JSON Schema 2020-12 form, or dropped for a value of the wrong kind)\n";
  out += "references removed: " + std::to_string(r.mends.refs_removed.size()) + "\n";
  for (const std::string& ref : r.mends.refs_removed) {
    out += "  " + text::InQuotes(ref) + ": names no schema of the description; accepts anything\n";
  }
  out += NoteLines("bodies offered whole", r.whole_bodies);
  out += NoteLines("body fields renamed", r.renamed_fields);
  out += NoteLines("parameters that cannot be sent", r.unexpressed);
  size_t wanted = std::count_if(r.schemes.begin(), r.schemes.end(),
                                [](const auth::SchemeNeed& s) { return s.wanted; });
  out += "security schemes: " + std::to_string(r.schemes.size()) + ", " + std::to_string(wanted) +
         " asked for and not covered\n";
  // Each scheme line first says whether the scheme cannot be sent (it has no setting), is covered,
  // or needs a setting. The parenthesis then adds either that no operation requires it, or, for a
  // required scheme that is neither wanted nor covered but has a setting, that other schemes meet
  // its requirements.
  for (const auth::SchemeNeed& s : r.schemes) {
    out += "  " + s.name + ": " + s.what + "; ";
    if (s.setting.empty()) {
      out += "korvel-mcp cannot send them";
    } else if (!s.covered_by.empty()) {
      out += "covered by " + s.covered_by;
    } else {
      out += "not covered: set " + s.setting;
    }
    if (!s.required) {
      out += " (no operation requires it)";
    } else if (!s.wanted && s.covered_by.empty() && !s.setting.empty()) {
      out += " (another scheme meets each requirement that names it)";
    }
    out += "\n";
  }
  // key_problem comes after the schemes and is indented like them.
  if (!r.key_problem.empty()) out += "  " + r.key_problem + "\n";
  return out;
}

std::string CheckJSON(const CheckReport& r) {
  bj::object o;
  o["read_from"] = r.read_from;
  // Unlike the text rendering, the JSON keeps every field after an error, so a failed read still
  // shows what was gathered before the failure.
  if (!r.error.empty()) o["error"] = r.error;
  o["format"] = r.format;
  o["version"] = r.version;
  o["api_base"] = r.api_base;
  o["api_base_from_description"] = r.base_from_description;
  o["operations"] = r.operations;
  // The filters object appears only when a filter setting is set, matching the text rendering.
  if (!r.filters.empty()) {
    o["filters"] = bj::object{{"settings", r.filters},
                              {"kept", r.operations},
                              {"of", r.described},
                              {"unmatched_rules", bj::value_from(r.unmatched_rules)}};
  }
  o["categories_from"] = r.categories_from;
  bj::object categories;
  for (const auto& [name, size] : r.categories) categories[name] = size;
  o["categories"] = std::move(categories);
  o["slips"] = bj::value_from(r.slips);
  bj::array renamed;
  // kept_by joins the method and path of the operation that kept the name, for example "GET
  // /pets".
  for (const catalog::Renamed& n : r.renamed) {
    renamed.push_back(bj::object{{"name", n.name},
                                 {"derived", n.derived},
                                 {"method", n.method},
                                 {"path", n.path},
                                 {"kept_by", n.first_method + " " + n.first_path}});
  }
  o["derived_names"] = std::move(renamed);
  bj::array aliases;
  for (const CheckAlias& a : r.aliases) {
    aliases.push_back(bj::object{{"alias", a.alias}, {"name", a.name}, {"why", a.why}});
  }
  o["aliases"] = std::move(aliases);
  o["schemas_with_references"] = r.with_references;
  o["references_inlined"] = r.inline_refs;
  o["references_cut"] = NotesJSON(r.references_cut);
  o["schema_objects_mended"] = r.mends.keywords_mended;
  o["references_removed"] = bj::value_from(r.mends.refs_removed);
  o["bodies_offered_whole"] = NotesJSON(r.whole_bodies);
  o["body_fields_renamed"] = NotesJSON(r.renamed_fields);
  o["parameters_that_cannot_be_sent"] = NotesJSON(r.unexpressed);
  bj::array schemes;
  for (const auth::SchemeNeed& s : r.schemes) {
    schemes.push_back(bj::object{{"name", s.name},
                                 {"type", s.type},
                                 {"asks_for", s.what},
                                 {"setting", s.setting},
                                 {"covered_by", s.covered_by},
                                 {"required", s.required},
                                 {"asked_for_and_not_covered", s.wanted}});
  }
  o["security_schemes"] = std::move(schemes);
  if (!r.key_problem.empty()) o["key_problem"] = r.key_problem;
  // Keys keep their insertion order. If Write fails, the output falls back to "{}".
  auto text = json::Write(o, {.sort_keys = false, .escape_html = false});
  return json::Pretty(text ? *text : "{}") + "\n";
}

// An error gives 1, and so does a description that yields zero operations, for example when a
// filter drops every one.
int CheckExitStatus(const CheckReport& report) {
  return report.error.empty() && report.operations > 0 ? 0 : 1;
}

}  // namespace korvel::app
