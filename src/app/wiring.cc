#include "app/wiring.h"

#include <utility>

#include "app/api_base.h"
#include "catalog/categories.h"
#include "specloader/fetch.h"
#include "util/url.h"

namespace korvel::app {
namespace {

// Where the operation index takes categories from, as configured.
catalog::CategorySource CategorySourceOf(config::CategoriesFrom from) {
  switch (from) {
    case config::CategoriesFrom::kTags:
      return catalog::CategorySource::kTags;
    case config::CategoriesFrom::kPaths:
      return catalog::CategorySource::kPaths;
    case config::CategoriesFrom::kAuto:
      break;
  }
  return catalog::CategorySource::kAuto;
}

dispatcher::CallLog CallLogOf(config::CallLog log) {
  switch (log) {
    case config::CallLog::kOff:
      return dispatcher::CallLog::kOff;
    case config::CallLog::kWrites:
      return dispatcher::CallLog::kWrites;
    case config::CallLog::kCalls:
      break;
  }
  return dispatcher::CallLog::kCalls;
}

metatools::ConfirmCalls ConfirmCallsOf(config::ConfirmFrom from) {
  switch (from) {
    case config::ConfirmFrom::kDestructive:
      return metatools::ConfirmCalls::kDestructive;
    case config::ConfirmFrom::kWrites:
      return metatools::ConfirmCalls::kWrites;
    case config::ConfirmFrom::kNone:
      break;
  }
  return metatools::ConfirmCalls::kNone;
}

}  // namespace

dispatcher::CallPolicy CallPolicyOf(const config::Config& cfg) {
  return {.retries = cfg.retries, .log = CallLogOf(cfg.call_log)};
}

metatools::FacadeOptions FacadeOptionsOf(const config::Config& cfg) {
  return {
      .calls = cfg.split_call_tools ? metatools::CallTools::kSplit : metatools::CallTools::kSingle,
      .inline_refs = cfg.inline_schema_refs,
      .pinned = cfg.pinned_tools,
      .categories = CategorySourceOf(cfg.categories_from),
      .filter = {.include = cfg.include_rules,
                 .exclude = cfg.exclude_rules,
                 .read_only = cfg.read_only},
      .confirm = ConfirmCallsOf(cfg.confirm)};
}

std::string DescriptionLocation(const config::Config& cfg) {
  return cfg.description_url.empty() ? cfg.api_base_url : cfg.description_url;
}

ReconcilerDeps DescriptionDeps(const config::Config& cfg, FetchClients clients,
                               std::shared_ptr<metatools::Backend> backend,
                               std::shared_ptr<dispatcher::Dispatcher> disp,
                               std::shared_ptr<auth::Credentials> creds) {
  const std::string description_url = cfg.description_url;
  const bool base_from_description = cfg.api_base_url.empty();
  ReconcilerDeps deps;
  const size_t max_bytes = cfg.max_description_bytes;
  deps.fetch_raw = [description_url, clients, disp, max_bytes](const std::string& location) {
    // BASE/openapi.json is on the API's origin by construction; a location of
    // its own gets the API's credentials only when it shares that origin
    // (as known now: from KORVEL_API_URL or the last description read).
    if (description_url.empty()) return specloader::FetchRaw(*clients.with_api, location);
    bool same = url::IsHttp(description_url) && url::SameOrigin(description_url, disp->base_url());
    return specloader::FetchDescription(same ? *clients.with_api : *clients.plain, location,
                                        max_bytes);
  };
  deps.parse = [](std::string_view bytes) { return specloader::ParseDescription(bytes); };
  // As the reconciler's log lines name it.
  const std::string read_from = url::Redact(DescriptionLocation(cfg));
  deps.update = [description_url, base_from_description, backend, disp, creds,
                 read_from](const specloader::Description& description) -> Result<void> {
    if (base_from_description) {
      auto base = ApiBaseFromDescription(description_url, description.server_url);
      if (!base) return Fail(base.error());
      disp->SetBaseURL(std::move(*base));
    }
    if (creds) creds->Describe(description.security);
    backend->Update(description.specs, read_from);
    return {};
  };
  return deps;
}

}  // namespace korvel::app
