// SIGTERM and SIGINT reach Server::Interrupt through the signal watcher. Run
// in a child process, since the watcher changes the process's signal mask.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "mcp/gated_tool.h"
#include "mcp/server.h"
#include "mcp/signal_watch.h"
#include "mcp/test_streams.h"

namespace korvel::mcp {
namespace {

// Serves until `sig` arrives while a call runs; reports on stderr what Serve
// returned and which calls saw their context cancelled, and exits 1 when
// Serve failed.
[[noreturn]] void ServeUntilSignalled(int sig) {
  testing::GatedTool gate;
  Server server("t", "1");
  InterruptOnSignals(server);  // before any other thread, as main does
  server.SetTools({gate.Tool()});
  testing::ChannelIn in;
  std::ostringstream out;
  in.SendLine(testing::GatedCall(1, "k"));
  // Every thread but the watcher blocks the signal, this one included, so
  // only the watcher can take it.
  std::thread sender([&] {
    if (gate.WaitStarted(1)) kill(getpid(), sig);
  });
  Result<void> served = server.Serve(in, out);
  sender.join();
  std::string cancelled;
  for (const std::string& k : gate.Cancelled()) cancelled += k;
  std::fprintf(stderr, "serve: %s; cancelled: %s\n",
               served ? "ok" : served.error().message().c_str(), cancelled.c_str());
  std::fflush(stderr);
  std::_Exit(served ? 0 : 1);  // the reader is still blocked on `in`
}

TEST(SignalWatch, TermAndIntCancelRunningCallsAndEndServe) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ServeUntilSignalled(SIGTERM), ::testing::ExitedWithCode(1),
              "serve: context canceled; cancelled: k");
  EXPECT_EXIT(ServeUntilSignalled(SIGINT), ::testing::ExitedWithCode(1),
              "serve: context canceled; cancelled: k");
}

}  // namespace
}  // namespace korvel::mcp
