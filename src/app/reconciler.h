// The reconciler keeps the published operations in step with the upstream
// API's description: it fetches the document, compares its SHA-256 digest
// with that of the last published one, publishes through the facade when
// something changed, and logs when the upstream is reached, lost, back or
// changed, the pieces of the description mended or skipped, and a
// description that lists no operations. Only one task at a time calls
// Reconcile, so it takes no lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "app/digest.h"
#include "specloader/parse.h"
#include "util/error.h"

namespace korvel::app {

// How the reconciler reaches the outside world; tests substitute fakes.
struct ReconcilerDeps {
  // Fetches the description's bytes from the base URL (as configured).
  std::function<Result<std::string>(const std::string& api_url)> fetch_raw;
  // Turns the bytes into operations.
  std::function<Result<specloader::Description>(std::string_view bytes)> parse;
  // Publishes operations (the facade's Update); returns once published.
  // Fails, publishing nothing, when the description cannot be used (it
  // names no address for an API whose address it must give).
  std::function<Result<void>(const specloader::Description& description)> update;
};

class Reconciler {
 public:
  static constexpr std::chrono::milliseconds kPeriod{10'000};

  Reconciler(std::string api_url, ReconcilerDeps deps, std::chrono::milliseconds period = kPeriod);

  // One reconciliation: fetch, digest, publish if changed, log. Fails only
  // when the very first description that was read cannot be used (update
  // failed), logging nothing: start-up cannot go on. Later, such a
  // description is logged as "cannot use the description at %s: %v".
  // A load that parses logs each mended or skipped piece (its slips) that
  // the last parsed load did not find; a published load of no operations
  // logs "The API description lists no operations (read from %s)." once,
  // until one with operations is published.
  Result<void> Reconcile();
  // Every period, reconcile, until stop is requested (the process never
  // requests it). The first tick comes one period after the start; a late
  // reconciliation takes at most one late tick.
  void Loop(std::stop_token stop);

 private:
  void OnFetchFailed(const Error& err);
  void OnFetchSucceeded(size_t count, const Digest& digest);
  void OnUnusable(const Error& err);
  // Logs each mended or skipped piece that the last parsed load did not
  // also find.
  void LogSlips(const specloader::Slips& slips);
  std::string PeriodText() const;

  // What fetch_raw is given and the log lines name: the description's
  // location, or the API base URL, as configured (a trailing "/" included).
  std::string api_url_;
  ReconcilerDeps deps_;
  std::chrono::milliseconds period_;
  bool connected_ = false;
  bool started_ = false;
  Digest last_digest_{};
  size_t last_count_ = 0;
  // The operations parsed from the last published bytes. When the same bytes
  // come back after an outage they are published again without re-parsing.
  std::shared_ptr<const specloader::Description> last_description_;
  std::string last_unusable_;         // the error last logged by OnUnusable
  std::set<std::string> last_slips_;  // the slips of the last parsed load
  bool logged_empty_ = false;         // the last published load listed no operations
};

}  // namespace korvel::app
