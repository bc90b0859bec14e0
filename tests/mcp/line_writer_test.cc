// The serialised writer under concurrent use: closing it waits for a line in
// flight, so the stream's owner may release the stream once Close returns,
// and a stuck stream holds up closing for no longer than the bound.
#include "mcp/line_writer.h"

#include <gtest/gtest.h>

#include <thread>

#include "mcp/test_streams.h"

namespace korvel::mcp {
namespace {

using Lines = std::vector<std::string>;

TEST(LineWriterConcurrency, CloseWaitsForALineInFlightAndDropsLaterOnes) {
  testing::CaptureOut out;
  LineWriter writer;
  writer.Attach(out);
  out.Hold();
  std::thread first([&] { EXPECT_TRUE(writer.WriteLine("first")); });
  ASSERT_TRUE(out.WaitHeld());
  // Released only once Close has begun, so that Close finds the line in
  // flight and has to wait for it.
  std::thread release([&] {
    while (!writer.closed()) std::this_thread::yield();
    out.Release();
  });
  writer.Close(std::chrono::seconds(20));
  // The line that was being written when Close began is complete now.
  EXPECT_EQ(out.Lines(), Lines{"first"});
  EXPECT_TRUE(writer.WriteLine("second"));
  EXPECT_EQ(out.Lines(), Lines{"first"});
  first.join();
  release.join();
}

TEST(LineWriterConcurrency, CloseGivesUpOnAStuckStreamAfterItsBound) {
  testing::CaptureOut out;
  LineWriter writer;
  writer.Attach(out);
  out.Hold();
  std::thread stuck([&] { EXPECT_TRUE(writer.WriteLine("stuck")); });
  ASSERT_TRUE(out.WaitHeld());
  writer.Close(std::chrono::milliseconds(10));  // returns although the write hangs
  out.Release();
  stuck.join();
  EXPECT_TRUE(writer.WriteLine("after"));
  EXPECT_EQ(out.Lines(), Lines{"stuck"});
}

}  // namespace
}  // namespace korvel::mcp
