/*
 * Implements a strict fake HTTP client whose Do records each request under the lock, checks it
 * against the allow list, and copies the current responder and fixed answer before unlocking. A
 * responder that blocks therefore never holds up other callers or the setters. Answer and Respond
 * lift the initial empty allow list unless AllowOnly has set limited_, in which case the list
 * stays; AllowAll clears both.
 */
#include "test_util/fake_http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace korvel::testing {
namespace {

std::string RequestLine(const http::HttpRequest& req) { return req.method + " " + req.url; }

}  // namespace

FakeHttpClient::Reply FakeHttpClient::Do(const http::HttpRequest& req) {
  Responder respond;
  Reply answer;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the allow check, so refused requests appear in requests() too.
    requests_.push_back(req);
    requests_.back().ctx = nullptr;
    if (!Allowed(req)) {
      ADD_FAILURE() << "fake HTTP client: unexpected request " << RequestLine(req);
      return std::unexpected(http::HttpError{http::HttpError::Stage::kSend, "unexpected request"});
    }
    // Copies taken under the lock let the responder run after the lock is released; a Respond or
    // Answer call racing with this one only affects later requests.
    respond = respond_;
    answer = answer_;
  }
  if (respond) return respond(req);
  return answer;
}

bool FakeHttpClient::Allowed(const http::HttpRequest& req) const {
  if (!allowed_) return true;
  return std::find(allowed_->begin(), allowed_->end(), RequestLine(req)) != allowed_->end();
}

void FakeHttpClient::Answer(Reply answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answer_ = std::move(answer);
  // The allow list is dropped only while AllowOnly has not limited it.
  if (!limited_) allowed_.reset();
}

void FakeHttpClient::Respond(Responder respond) {
  std::lock_guard<std::mutex> lock(mu_);
  respond_ = std::move(respond);
  if (!limited_) allowed_.reset();
}

void FakeHttpClient::AllowAll() {
  std::lock_guard<std::mutex> lock(mu_);
  allowed_.reset();
  limited_ = false;
}

void FakeHttpClient::AllowOnly(std::vector<std::string> allowed) {
  std::lock_guard<std::mutex> lock(mu_);
  allowed_ = std::move(allowed);
  limited_ = true;
}

std::vector<http::HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

http::HttpResponse FakeHttpClient::Text(int status, std::string status_text, std::string body) {
  http::HttpResponse res;
  res.status = status;
  res.status_text = std::move(status_text);
  res.headers = {{"Content-Type", "text/plain"}};
  res.body = std::move(body);
  return res;
}

http::HttpResponse FakeHttpClient::ApiError(int status, std::string status_text, std::string code,
                                            std::string message) {
  http::HttpResponse res;
  res.status = status;
  res.status_text = std::move(status_text);
  res.headers = {{"Content-Type", "application/json"}};
  res.body = R"({"code":")" + code + R"(","message":")" + message + R"("})";
  return res;
}

}  // namespace korvel::testing
