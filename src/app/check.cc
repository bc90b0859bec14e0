#include "app/check.h"

#include <algorithm>
#include <memory>

#include "catalog/categories.h"
#include "catalog/operation_names.h"
#include "catalog/tool_names.h"
#include "dispatcher/dispatcher.h"
#include "metatools/backend.h"
#include "util/text.h"
#include "util/url.h"

namespace korvel::app {
namespace {

// Where the categories of specs (as the description gives them) come from.
std::string CategoriesFrom(config::CategoriesFrom from,
                           const std::vector<specloader::ToolSpec>& specs) {
  if (from == config::CategoriesFrom::kTags) return "tags (KORVEL_CATEGORIES=tags)";
  if (from == config::CategoriesFrom::kPaths) return "paths (KORVEL_CATEGORIES=paths)";
  bool tagged = std::any_of(specs.begin(), specs.end(),
                            [](const specloader::ToolSpec& s) { return !s.tags.empty(); });
  if (!tagged) return "paths (no operation has a tag)";
  if (auto tag = catalog::DominantTag(specs)) {
    return "tags, and paths for the operations of the tag " + text::InQuotes(*tag) +
           ", which holds more than half of them";
  }
  return "tags";
}

std::string AliasReason(const std::string& name) {
  if (!catalog::IsClientSafe(name)) {
    return "clients accept only names of 1 to 64 characters of [A-Za-z0-9_-]";
  }
  return "the name of one of korvel-mcp's own tools";
}

// Fills the parts of report that the published operation index gives.
void ReadIndex(const catalog::OperationIndex& index, CheckReport& report) {
  report.operations = index.names.size();
  for (const auto& [tag, names] : index.by_tag) report.categories.emplace_back(tag, names.size());
  for (const catalog::Renamed& renamed : index.renamed) {
    report.renamed.push_back(catalog::RenamedLine(renamed));
  }
  for (const auto& [alias, op] : index.by_alias) {
    report.aliases.push_back({alias, op->spec.name, AliasReason(op->spec.name)});
  }
  std::sort(report.aliases.begin(), report.aliases.end(),
            [](const CheckAlias& a, const CheckAlias& b) { return a.alias < b.alias; });
}

}  // namespace

CheckReport BuildCheckReport(const config::Config& cfg, FetchClients clients) {
  CheckReport report;
  const std::string location = DescriptionLocation(cfg);
  report.read_from = url::Redact(location);
  // The dispatcher only holds the API's address here: nothing is sent.
  auto disp = std::make_shared<dispatcher::Dispatcher>(cfg.api_base_url, clients.plain,
                                                       cfg.max_result_bytes);
  auto backend = metatools::Backend::New(disp, FacadeOptionsOf(cfg));
  ReconcilerDeps deps = DescriptionDeps(cfg, clients, backend, disp);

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
  report.format = description->yaml ? "YAML" : "JSON";
  report.version = description->version;
  report.slips = description->slips;
  report.categories_from = CategoriesFrom(cfg.categories_from, description->specs);
  std::optional<auth::KeyPlace> key =
      auth::PlaceKey(cfg, description->security, &report.key_problem);
  report.schemes = auth::SchemeNeeds(cfg, description->security, key);
  if (auto used = deps.update(*description); !used) {
    report.error = used.error().message();
    return report;
  }
  report.api_base = url::Redact(disp->base_url());
  ReadIndex(*backend->operation_index(), report);
  return report;
}

std::string CheckText(const CheckReport& r) {
  std::string out = "description: " + r.read_from;
  if (!r.format.empty()) {
    out += " (" + r.format + (r.version.empty() ? "" : ", " + r.version) + ")";
  }
  out += "\n";
  if (!r.error.empty()) return out + "error: " + r.error + "\noperations: 0\n";
  out += "API base: " + (r.api_base.empty() ? std::string("(none)") : r.api_base) + "\n";
  out += "operations: " + std::to_string(r.operations) + "\n";
  out +=
      "categories: " + std::to_string(r.categories.size()) + ", from " + r.categories_from + "\n";
  for (const auto& [name, size] : r.categories) {
    out += "  " + name + ": " + std::to_string(size) + "\n";
  }
  out += "mended or skipped: " + std::to_string(r.slips.size()) + "\n";
  for (const std::string& line : r.slips) out += "  " + line + "\n";
  out += "derived names: " + std::to_string(r.renamed.size()) + "\n";
  for (const std::string& line : r.renamed) out += "  " + line + "\n";
  out += "aliases: " + std::to_string(r.aliases.size()) + "\n";
  for (const CheckAlias& a : r.aliases) {
    out += "  " + a.alias + " for " + text::InQuotes(a.name) + ": " + a.why + "\n";
  }
  size_t uncovered = std::count_if(r.schemes.begin(), r.schemes.end(),
                                   [](const auto& s) { return s.required && !s.covered; });
  out += "security schemes: " + std::to_string(r.schemes.size()) + ", " +
         std::to_string(uncovered) + " required and not covered\n";
  for (const auth::SchemeNeed& s : r.schemes) {
    out += "  " + s.name + ": " + s.what + "; ";
    if (s.setting.empty()) {
      out += "not sent";
    } else if (s.covered) {
      out += "covered";
    } else {
      out += "not covered: set " + s.setting;
    }
    if (!s.required) out += " (no operation requires it)";
    out += "\n";
  }
  if (!r.key_problem.empty()) out += "  " + r.key_problem + "\n";
  return out;
}

int CheckExitStatus(const CheckReport& report) {
  return report.error.empty() && report.operations > 0 ? 0 : 1;
}

}  // namespace korvel::app
