#include "app/reconciler.h"

#include <thread>

#include "util/log.h"

namespace korvel::app {

Reconciler::Reconciler(std::string api_url, ReconcilerDeps deps,
                       std::chrono::milliseconds period)
    : apiURL_(std::move(api_url)), deps_(std::move(deps)), period_(period) {}

void Reconciler::reconcile() {
  auto raw = deps_.fetch_raw(apiURL_);
  if (!raw) {
    onFetchFailed(raw.error());
    return;
  }
  Digest digest = SHA256(*raw);
  if (started_ && connected_ && digest == lastDigest_) return;

  std::shared_ptr<const std::vector<specloader::ToolSpec>> specs;
  if (lastSpecs_ && digest == lastDigest_) {
    specs = lastSpecs_;
  } else {
    auto parsed = deps_.parse(*raw);
    if (!parsed) {
      onFetchFailed(parsed.error());
      return;
    }
    specs = std::make_shared<const std::vector<specloader::ToolSpec>>(std::move(*parsed));
  }
  deps_.update(*specs);
  lastSpecs_ = specs;
  onFetchSucceeded(specs->size(), digest);
}

void Reconciler::onFetchFailed(const Error& err) {
  std::string url = RedactURL(apiURL_);
  if (connected_) {
    Log("lost connection to " + url + " (" + err.message() +
        "); existing tools will return network errors until it returns");
  } else if (!started_) {
    Log("korvel-server not reachable at " + url + " (" + err.message() +
        "); will keep retrying every " + periodText());
  }
  connected_ = false;
  started_ = true;
}

void Reconciler::onFetchSucceeded(size_t count, const Digest& digest) {
  std::string url = RedactURL(apiURL_);
  std::string n = std::to_string(count);
  if (!started_) {
    Log("connected to " + url + "; loaded " + n + " tools");
  } else if (!connected_) {
    Log("reconnected to " + url + "; loaded " + n + " tools");
  } else if (digest != lastDigest_) {
    Log("spec changed at " + url + ": " + n + " tools (was " + std::to_string(lastCount_) + ")");
  }
  connected_ = true;
  started_ = true;
  lastDigest_ = digest;
  lastCount_ = count;
}

std::string Reconciler::periodText() const {
  if (period_.count() % 1000 == 0) return std::to_string(period_.count() / 1000) + "s";
  return std::to_string(period_.count()) + "ms";
}

void Reconciler::loop() {
  using Clock = std::chrono::steady_clock;
  auto next = Clock::now() + period_;
  for (;;) {
    std::this_thread::sleep_until(next);
    reconcile();
    next += period_;
    // A reconciliation that ran past due times takes one late tick at once
    // and drops the others: no bursts to catch up.
    auto now = Clock::now();
    while (next + period_ <= now) next += period_;
  }
}

}  // namespace korvel::app
