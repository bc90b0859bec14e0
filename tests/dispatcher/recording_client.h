// An HttpClient for dispatcher tests that records each request and answers
// with a fixed response or error, so URL and body building can be checked
// without a network.
#pragma once

#include <mutex>
#include <vector>

#include "dispatcher/http_client.h"

namespace korvel::dispatcher {

class RecordingClient : public HttpClient {
 public:
  std::expected<HttpResponse, HttpError> Do(const HttpRequest& req) override {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(req);
    requests_.back().ctx = nullptr;  // the caller's context does not outlive the call
    return answer_;
  }

  void Answer(std::expected<HttpResponse, HttpError> answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answer_ = std::move(answer);
  }

  std::vector<HttpRequest> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<HttpRequest> requests_;
  std::expected<HttpResponse, HttpError> answer_ = HttpResponse{204, "204 No Content", {}, ""};
};

}  // namespace korvel::dispatcher
