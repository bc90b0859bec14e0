// The reconciler's loop wired as in the binary (the real HTTP client, loader,
// facade and dispatcher) against a fake upstream, with a short period: the
// description is loaded at start, re-read every period, and the log tells
// when the upstream is reached, changed, lost and back.
#include <gtest/gtest.h>

#include <thread>

#include "app/reconciler.h"
#include "app/wiring.h"
#include "dispatcher/dispatcher.h"
#include "http/curl_client.h"
#include "metatools/facade.h"
#include "specloader/fetch.h"
#include "test_util/fake_upstream.h"
#include "test_util/log_capture.h"

namespace korvel::testing {
namespace {

constexpr auto kPeriod = std::chrono::milliseconds(50);

std::string Document(bool with_delete) {
  std::string doc = R"({"openapi":"3.0.0","paths":{
    "/pets":{"get":{"operationId":"listPets","summary":"List pets","tags":["pets"]},
             "post":{"operationId":"createPet","summary":"Add a pet","tags":["pets"]}})";
  if (with_delete) {
    doc += R"(,"/pets/{id}":{"delete":{"operationId":"deletePet","summary":"Remove a pet",
      "tags":["pets"],"parameters":[{"name":"id","in":"path","schema":{"type":"string"}}]}})";
  }
  return doc + "}}";
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1))
    ++n;
  return n;
}

// The facade, the reconciler and its loop, composed as main composes them.
class Wired {
 public:
  explicit Wired(const std::string& url) {
    config::Config cfg;
    cfg.api_base_url = url;
    auto disp = std::make_shared<dispatcher::Dispatcher>(url, http::NewCurlClient());
    facade_ = metatools::Facade::New(disp);
    auto fetch = http::NewCurlClient({.timeout = specloader::kFetchTimeout});
    reconciler_ = std::make_unique<app::Reconciler>(
        app::DescriptionLocation(cfg),
        app::DescriptionDeps(cfg, {fetch, fetch}, facade_->backend(), disp), kPeriod);
    EXPECT_TRUE(reconciler_->Reconcile());
    loop_ = std::jthread([this](std::stop_token stop) { reconciler_->Loop(stop); });
  }

  // The text of searchOperations called with args.
  std::string Search(const std::string& args) {
    mcp::ServerTool search = facade_->Tools().front();
    Context ctx;
    auto result = search.handler(ctx, {search.tool.name, boost::json::parse(args)});
    return result ? result->text : "error: " + result.error();
  }

 private:
  std::shared_ptr<metatools::Facade> facade_;
  std::unique_ptr<app::Reconciler> reconciler_;
  std::jthread loop_;  // last: stopped and joined first
};

TEST(ReconcileLoop, ConnectedChangedLostAndReconnected) {
  LogCapture log;
  FakeUpstream up;
  up.SetDocument(Document(false));
  const std::string url = up.url() + "/";
  Wired wired(url);
  ASSERT_TRUE(log.WaitFor(" connected to " + url + "; loaded 2 tools\n")) << log.Text();
  EXPECT_EQ(wired.Search(R"({"query":"pet"})"),
            "2 operation(s):\n"
            "  createPet \xe2\x80\x94 POST /pets \xe2\x80\x94 Add a pet\n"
            "  listPets \xe2\x80\x94 GET /pets \xe2\x80\x94 List pets\n"
            "\nUse describeOperation(name) for arguments, callOperation(name, arguments) to run.");

  up.SetDocument(Document(true));
  ASSERT_TRUE(log.WaitFor(" spec changed at " + url + ": 3 tools (was 2)\n")) << log.Text();
  EXPECT_NE(wired.Search(R"({"query":"remove"})")
                .find("  deletePet \xe2\x80\x94 DELETE /pets/{id} \xe2\x80\x94 Remove a pet\n"),
            std::string::npos);

  up.Stop();
  ASSERT_TRUE(log.WaitFor(" lost connection to " + url + " (fetch " + up.url() + "/openapi.json: "))
      << log.Text();
  EXPECT_NE(log.Text().find("); existing tools will return network errors until it returns\n"),
            std::string::npos);
  // The operations stay while the upstream is away.
  std::string overview = wired.Search("{}");
  EXPECT_NE(overview.find("3 operations in 1 categories."), std::string::npos) << overview;

  up.Start();
  ASSERT_TRUE(log.WaitFor(" reconnected to " + url + "; loaded 3 tools\n")) << log.Text();
  std::string text = log.Text();
  EXPECT_EQ(Count(text, "lost connection"), 1u) << text;
  EXPECT_EQ(Count(text, " connected to "), 1u) << text;
}

}  // namespace
}  // namespace korvel::testing
