// The endpoint under faults: a session is not ended while its call runs,
// calls queued past their deadline are answered at once, connections that
// never send a request give their place up, and a drain lets running calls
// finish before it answers the rest that the server is shutting down.
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "httpd/http_fixture.h"
#include "httpd/options.h"
#include "test_util/log_capture.h"

namespace korvel::httpd::testing {
namespace {

using Clock = std::chrono::steady_clock;
using korvel::testing::FakeHttpClient;
using korvel::testing::LogCapture;

std::string CallBody(int id, const std::string& operation) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
         R"(,"method":"tools/call","params":{"name":"callOperation","arguments":{"name":")" +
         operation + R"("}}})";
}

std::string ResultText(const std::string& body) {
  auto answer = boost::json::parse(body);
  return std::string(answer.at("result").at("content").at(0).at("text").as_string());
}

// An upstream request that holds until its call is cancelled (as the HTTP
// client aborts it), then fails as an aborted request does.
FakeHttpClient::Reply WaitForCancel(const korvel::http::HttpRequest& req) {
  auto cancelled = std::make_shared<std::promise<void>>();
  req.ctx->OnCancel([cancelled] { cancelled->set_value(); });
  cancelled->get_future().wait_for(std::chrono::seconds(30));
  return std::unexpected(
      korvel::http::HttpError(korvel::http::HttpError::Stage::kSend, "context canceled"));
}

TEST(FaultsTest, ASessionIsNotIdleWhileItsCallRunsOnlyFromItsLastAnswer) {
  LogCapture log;
  HttpOptions options;
  options.session_idle = std::chrono::seconds(1);
  TestServer server(options);
  auto gate = UpstreamGate::On(server.upstream());
  McpHttpClient busy(server.port()), idle(server.port());
  busy.Initialize();
  std::promise<httplib::Result> answer;
  std::thread call([&] { answer.set_value(busy.Post(CallBody(5, "listPets"))); });
  ASSERT_TRUE(gate->WaitArrived());
  // Made after the call began, so it expires after the call would have if
  // its session counted as idle: one sweep cannot end both.
  idle.Initialize();
  EXPECT_TRUE(log.WaitFor("http: ended 1 idle session(s)"));
  EXPECT_EQ(log.TakeMessages(), "http: ended 1 idle session(s)\n");
  gate->Release();
  httplib::Result res = answer.get_future().get();
  call.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(ResultText(res->body), "[]");
  // Its idle time starts with that answer.
  LogCapture after;
  EXPECT_TRUE(after.WaitFor("http: ended 1 idle session(s)"));
  auto gone = busy.Post(R"({"jsonrpc":"2.0","id":6,"method":"ping"})");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 404);
}

TEST(FaultsTest, CallsQueuedPastTheirDeadlineAreAnsweredAtOnceAndNeverStarted) {
  constexpr int kSessions = 3, kThreads = 2, kQueued = 13;
  constexpr auto kTimeout = std::chrono::seconds(1);
  auto group = std::make_shared<workers::WorkerGroup>(workers::WorkerGroup::Options{
      .upstream_threads = kThreads, .local_threads = 2, .call_timeout = kTimeout});
  TestServer server({}, {.group = group});
  // The upstream holds every request, cancelled or not, until released:
  // both call threads stay taken while the other calls wait.
  struct Held {
    std::mutex mu;
    std::condition_variable cv;
    int reached = 0;
    bool release = false;
  };
  auto held = std::make_shared<Held>();
  server.upstream().Respond([held](const korvel::http::HttpRequest&) -> FakeHttpClient::Reply {
    std::unique_lock lock(held->mu);
    ++held->reached;
    held->cv.notify_all();
    held->cv.wait_for(lock, std::chrono::seconds(60), [&] { return held->release; });
    return std::unexpected(
        korvel::http::HttpError(korvel::http::HttpError::Stage::kSend, "context canceled"));
  });
  std::vector<std::unique_ptr<McpHttpClient>> sessions;
  for (int s = 0; s < kSessions; ++s) {
    sessions.push_back(std::make_unique<McpHttpClient>(server.port()));
    sessions.back()->Initialize();
  }
  struct Answer {
    std::string text;
    Clock::duration took{};
  };
  std::vector<Answer> answers(kThreads + kQueued);
  auto call = [&](int i) {
    // A connection of its own for each call, in one of the sessions.
    McpHttpClient client(server.port());
    client.set_session_id(sessions[i % kSessions]->session_id());
    const auto start = Clock::now();
    auto res = client.Post(CallBody(100 + i, "listPets"));
    answers[i].took = Clock::now() - start;
    if (res && res->status == 200) answers[i].text = ResultText(res->body);
  };
  std::vector<std::thread> running, queued;
  for (int i = 0; i < kThreads; ++i) running.emplace_back(call, i);
  {
    std::unique_lock lock(held->mu);
    ASSERT_TRUE(held->cv.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return held->reached == kThreads; }));
  }
  for (int i = kThreads; i < kThreads + kQueued; ++i) queued.emplace_back(call, i);
  for (std::thread& t : queued) t.join();
  {
    std::lock_guard lock(held->mu);
    held->release = true;
  }
  held->cv.notify_all();
  for (std::thread& t : running) t.join();

  const std::string never_started =
      "call timed out after 1 s (KORVEL_CALL_TIMEOUT) while it waited its turn behind other "
      "calls; it was never sent to the API.";
  const std::string aborted =
      "call timed out after 1 s (KORVEL_CALL_TIMEOUT) and was aborted; the API may still have "
      "carried it out.";
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(answers[i].text, aborted) << i;
  for (int i = kThreads; i < kThreads + kQueued; ++i) {
    EXPECT_EQ(answers[i].text, never_started) << i;
    // Each answer comes at its deadline (the margin is for a loaded
    // machine), while both threads are still taken: 13 calls queued behind
    // 2 threads used to wait for them.
    EXPECT_LT(answers[i].took, kTimeout + std::chrono::seconds(2)) << i;
  }
  EXPECT_EQ(server.upstream().requests().size(), static_cast<size_t>(kThreads));
}

TEST(FaultsTest, ConnectionsThatSendNothingGiveWayAtTheCapAndTimeOut) {
  HttpOptions options;
  options.max_connections = 3;
  options.first_request_timeout = std::chrono::seconds(1);
  TestServer server(options);
  SilentSocket first(server.port()), second(server.port()), third(server.port());
  ASSERT_TRUE(first.connected() && second.connected() && third.connected());
  // At the cap, a client that sends a request still gets in: the oldest
  // silent connection makes way for it.
  McpHttpClient client(server.port());
  EXPECT_FALSE(client.Initialize().empty());
  EXPECT_TRUE(first.WaitClosed());
  // The others are closed by the first-request timeout, long before the
  // 30 s a whole request may take (the wait gives up after 20 s).
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_TRUE(third.WaitClosed());
  // The client's connection, which has sent requests, is still served.
  EXPECT_EQ(client.ToolNames().size(), 5u);
}

// Connections that have sent requests do not keep new clients out either:
// one idle on keep-alive gives way at the cap, and one trickling a body is
// cut once the body timeout passes (not the 30 s a whole request may take).
TEST(FaultsTest, IdleKeepAliveGivesWayAtTheCapAndATrickledBodyIsCut) {
  HttpOptions options;
  options.max_connections = 2;
  options.body_timeout = std::chrono::seconds(1);
  TestServer server(options);
  SilentSocket idle(server.port()), trickle(server.port());
  const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  ASSERT_TRUE(
      idle.Send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                "application/json\r\nContent-Length: " +
                std::to_string(ping.size()) + "\r\n\r\n" + ping));
  EXPECT_TRUE(idle.Receive().starts_with("HTTP/1.1 400"));  // ping needs a session
  ASSERT_TRUE(
      trickle.Send("POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                   "application/json\r\nContent-Length: 100\r\n\r\n{"));
  McpHttpClient client(server.port());
  EXPECT_FALSE(client.Initialize().empty());
  EXPECT_TRUE(idle.WaitClosed());
  // Closed within the 20 s WaitClosed gives it, not after 30.
  EXPECT_TRUE(trickle.WaitClosed());
}

TEST(FaultsTest, DrainLetsRunningCallsFinishRefusesNewRequestsAndAnswersTheRest) {
  LogCapture log;
  HttpOptions options;
  options.drain = std::chrono::seconds(60);
  TestServer server(options);
  auto gate = std::make_shared<UpstreamGate>();
  auto orders_reached = std::make_shared<std::promise<void>>();
  server.upstream().Respond([gate, orders_reached](const korvel::http::HttpRequest& req) {
    if (req.url.ends_with("/orders")) {
      orders_reached->set_value();
      return WaitForCancel(req);
    }
    gate->Hold();
    return FakeHttpClient::Reply(FakeHttpClient::Text(200, "200 OK", "[]"));
  });
  McpHttpClient a(server.port()), b(server.port()), late(server.port());
  a.Initialize();
  b.Initialize();
  // Nothing new is accepted once the drain begins: a client that is turned
  // away by a 503 has its connection already.
  late.http().set_keep_alive(true);
  late.Initialize();
  std::promise<httplib::Result> finishing, hung;
  std::thread one([&] { finishing.set_value(a.Post(CallBody(7, "listPets"))); });
  std::thread two([&] { hung.set_value(b.Post(CallBody(8, "listOrders"))); });
  ASSERT_TRUE(gate->WaitArrived());
  ASSERT_EQ(orders_reached->get_future().wait_for(std::chrono::seconds(20)),
            std::future_status::ready);

  server.server().Drain();
  ASSERT_TRUE(log.WaitFor("http: shutting down"));
  auto refused = late.Post(R"({"jsonrpc":"2.0","id":9,"method":"ping"})");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_FALSE(refused->get_header_value("Retry-After").empty());
  EXPECT_EQ(refused->body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Service )"
            R"(Unavailable: the server is shutting down"}})");

  // A call that finishes within the grace period is answered as usual.
  gate->Release();
  httplib::Result done = finishing.get_future().get();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->status, 200);
  EXPECT_EQ(ResultText(done->body), "[]");

  // The grace period ends (here by a second signal): the call still running
  // is told why it gets no result.
  server.server().Drain();
  httplib::Result cut = hung.get_future().get();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 200);
  EXPECT_EQ(cut->body,
            R"({"jsonrpc":"2.0","id":8,"error":{"code":-32000,"message":"Server is shutting )"
            R"(down — the request was aborted before it finished; an operation call may still )"
            R"(have been carried out by the API."}})");
  one.join();
  two.join();
  EXPECT_TRUE(server.WaitStopped());
  EXPECT_TRUE(log.WaitFor(
      "http: stopped; 1 call(s) still running were answered that the server is shutting down"));
}

}  // namespace
}  // namespace korvel::httpd::testing
