#include "app/reconciler.h"

#include <condition_variable>
#include <mutex>
#include <set>

#include "util/log.h"
#include "util/url.h"

namespace korvel::app {

Reconciler::Reconciler(std::string api_url, ReconcilerDeps deps, std::chrono::milliseconds period)
    : api_url_(std::move(api_url)), deps_(std::move(deps)), period_(period) {}

Result<void> Reconciler::Reconcile() {
  auto raw = deps_.fetch_raw(api_url_);
  if (!raw) {
    OnFetchFailed(raw.error());
    return {};
  }
  Digest digest = DigestOf(*raw);
  if (started_ && connected_ && digest == last_digest_) return {};

  std::shared_ptr<const specloader::Description> description;
  if (last_description_ && digest == last_digest_) {
    description = last_description_;
  } else {
    auto parsed = deps_.parse(*raw);
    if (!parsed) {
      OnFetchFailed(parsed.error());
      return {};
    }
    description = std::make_shared<const specloader::Description>(std::move(*parsed));
    LogSlips(description->slips);
  }
  if (auto used = deps_.update(*description); !used) {
    if (!started_) return Fail(used.error());
    OnUnusable(used.error());
    return {};
  }
  last_description_ = description;
  OnFetchSucceeded(description->specs.size(), digest);
  return {};
}

void Reconciler::OnFetchFailed(const Error& err) {
  std::string url = url::Redact(api_url_);
  if (connected_) {
    Log("lost connection to " + url + " (" + err.message() +
        "); existing tools will return network errors until it returns");
  } else if (!started_) {
    Log("korvel-server not reachable at " + url + " (" + err.message() +
        "); will keep retrying every " + PeriodText());
  }
  connected_ = false;
  started_ = true;
}

void Reconciler::OnFetchSucceeded(size_t count, const Digest& digest) {
  std::string url = url::Redact(api_url_);
  std::string n = std::to_string(count);
  if (!started_) {
    Log("connected to " + url + "; loaded " + n + " tools");
  } else if (!connected_) {
    Log("reconnected to " + url + "; loaded " + n + " tools");
  } else if (digest != last_digest_) {
    Log("spec changed at " + url + ": " + n + " tools (was " + std::to_string(last_count_) + ")");
  }
  if (count == 0 && !logged_empty_) {
    Log("The API description lists no operations (read from " + url + ").");
  }
  logged_empty_ = count == 0;
  connected_ = true;
  started_ = true;
  last_unusable_.clear();
  last_digest_ = digest;
  last_count_ = count;
}

void Reconciler::LogSlips(const specloader::Slips& slips) {
  // The description is read again on every change and after every outage:
  // only the pieces the last load did not find are news.
  std::set<std::string> found(slips.begin(), slips.end());
  for (const std::string& line : slips) {
    if (!last_slips_.contains(line)) Log(line);
  }
  last_slips_ = std::move(found);
}

void Reconciler::OnUnusable(const Error& err) {
  // Logged once per cause: the same unusable description comes back every
  // period until it is fixed.
  if (connected_ || err.message() != last_unusable_) {
    Log("cannot use the description at " + url::Redact(api_url_) + ": " + err.message());
  }
  last_unusable_ = err.message();
  connected_ = false;
}

std::string Reconciler::PeriodText() const {
  if (period_.count() % 1000 == 0) return std::to_string(period_.count() / 1000) + "s";
  return std::to_string(period_.count()) + "ms";
}

void Reconciler::Loop(std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock<std::mutex> lock(mu);
  auto next = Clock::now() + period_;
  for (;;) {
    // Sleeps until the tick; a stop request wakes it at once. The mutex and
    // the condition are there only for this interruptible wait.
    cv.wait_until(lock, stop, next, [] { return false; });
    if (stop.stop_requested()) return;
    Reconcile();
    next += period_;
    // A reconciliation that ran past due times takes one late tick at once
    // and drops the others: no bursts to catch up.
    auto now = Clock::now();
    while (next + period_ <= now) next += period_;
  }
}

}  // namespace korvel::app
