// Handlers run on several workers at once while the reconciler publishes new
// operation indexes; these tests drive that overlap (and are the ones run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>

#include "facade_fixture.h"

namespace korvel::metatools {
namespace {

using testing::FacadeTest;
using testing::FakeHttpClient;
using testing::Spec;

using ConcurrencyTest = FacadeTest;

TEST_F(ConcurrencyTest, OverlappingFailuresEachTakeTheirOwnCount) {
  constexpr int kCalls = 6;
  facade_->Update({Spec("flaky", "GET", "/flaky", {}, "Sometimes fails.")});
  // Every request waits until all calls are in flight, so the failures
  // are counted while the calls overlap.
  std::latch in_flight(kCalls);
  client_->Respond([&](const http::HttpRequest&) {
    in_flight.arrive_and_wait();
    return FakeHttpClient::Text(503, "503 Service Unavailable", "busy");
  });

  std::vector<std::string> texts(kCalls);
  std::vector<std::thread> workers;
  for (int i = 0; i < kCalls; ++i) {
    workers.emplace_back([&, i] { texts[i] = CallOp("flaky").text; });
  }
  for (auto& w : workers) w.join();

  int hints = 0, signatures = 0, fulls = 0;
  for (const std::string& t : texts) {
    hints += t.find("\n\nHint: call describeOperation(\"flaky\")") != std::string::npos;
    signatures += t.find("\n\n--- arguments ---\nflaky  (GET /flaky)") != std::string::npos;
    fulls += t.find("\n\n--- full schema ---\nflaky  (GET /flaky)") != std::string::npos;
  }
  EXPECT_EQ(hints, 1);
  EXPECT_EQ(signatures, 1);
  EXPECT_EQ(fulls, kCalls - 2);
}

TEST_F(ConcurrencyTest, LoadRacingUpdateKeepsToolListAndLoadedInStep) {
  const std::vector<specloader::ToolSpec> with = {Spec("a", "GET", "/a", {"t"}),
                                                  Spec("b", "GET", "/b", {"t"})};
  const std::vector<specloader::ToolSpec> without = {Spec("b", "GET", "/b2", {"t"})};
  facade_->Update(with);

  std::atomic<bool> done{false};
  std::thread reconciler([&] {
    for (int i = 0; i < 300; ++i) facade_->Update(i % 2 == 0 ? without : with);
    done = true;
  });
  std::thread agent([&] {
    while (!done) {
      Call("loadToolset", R"({"categories":"t","operations":"a"})");
      Call("searchOperations", R"({"query":"a"})");
      Call("unloadToolset", R"({"operations":"b"})");
    }
  });
  std::thread other_agent([&] {
    while (!done) {
      Call("loadToolset", R"({"operations":"b"})");
      Call("unloadToolset", R"({"all":true})");
    }
  });
  reconciler.join();
  agent.join();
  other_agent.join();

  std::vector<std::string> in_sink;
  for (const std::string& name : sink_.Names()) {
    if (name == "a" || name == "b") in_sink.push_back(name);
  }
  EXPECT_EQ(in_sink, facade_->Loaded());

  // The last index has no "a": a refresh removes it if a racing load
  // registered it from the previous index.
  facade_->Update(with);
  facade_->Update(without);
  EXPECT_FALSE(sink_.Find("a").has_value());
  for (const std::string& name : facade_->Loaded()) EXPECT_NE(name, "a");
}

// A meta-tool that comes during the first load waits for it and answers
// from it; one whose wait is cancelled, or runs past its bound, answers from
// what is published then. A wait that did not end would hang the test.
TEST_F(ConcurrencyTest, MetaToolsWaitForTheFirstLoadUntilItEndsOrTheyAreCancelled) {
  const mcp::ServerTool search = MetaTool("searchOperations");
  auto ask = [&](const Context& ctx) {
    return search.handler(ctx, {"searchOperations", testing::JSON(R"({"query":"widgets"})")})->text;
  };
  constexpr std::string_view kNothingYet = "No operations available yet";
  Backend& backend = *facade_->backend();

  backend.ExpectFirstLoad(std::chrono::hours(1));
  std::string waited, cancelled;
  std::thread waiting([&] { waited = ask(Context::Background()); });
  Context ctx;
  std::thread cancelling([&] { cancelled = ask(ctx); });
  ctx.Cancel();
  cancelling.join();
  EXPECT_TRUE(cancelled.starts_with(kNothingYet)) << cancelled;
  facade_->Update({Spec("listWidgets", "GET", "/widgets", {}, "List the widgets.")});
  backend.FirstLoadOver();
  waiting.join();
  EXPECT_NE(waited.find("listWidgets"), std::string::npos) << waited;

  auto empty =
      Facade::New(std::make_shared<dispatcher::Dispatcher>("http://upstream.test/api", client_));
  empty->backend()->ExpectFirstLoad(std::chrono::milliseconds(1));
  for (const mcp::ServerTool& tool : empty->Tools()) {
    if (tool.tool.name != "searchOperations") continue;
    std::string text =
        tool.handler(Context::Background(), {"searchOperations", testing::JSON("{}")})->text;
    EXPECT_TRUE(text.starts_with(kNothingYet)) << text;
  }
}

}  // namespace
}  // namespace korvel::metatools
