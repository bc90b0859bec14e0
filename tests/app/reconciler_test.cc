#include "app/reconciler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util/log_capture.h"

namespace korvel::app {
namespace {

using specloader::ToolSpec;

// Drives a Reconciler with a scripted upstream and records what it publishes
// and logs.
class ReconcilerTest : public ::testing::Test {
 protected:
  ReconcilerTest()
      : rec_("http://user:secret@up:1/",
             {.fetch_raw = [this](const std::string& url) -> Result<std::string> {
                fetched_urls_.push_back(url);
                if (!reachable_) return Fail("connection refused");
                return document_;
              },
              .parse = [this](std::string_view bytes) -> Result<specloader::Description> {
                ++parses_;
                if (bytes == "broken") return Fail("parse spec: bad");
                std::vector<ToolSpec> specs(std::stoi(std::string(bytes.substr(0, 2))));
                return specloader::Description{std::move(specs), std::string(bytes.substr(3))};
              },
              .update = [this](const specloader::Description& d) -> Result<void> {
                if (d.server_url == "unusable") return Fail("no server");
                published_.push_back(d.specs.size());
                return {};
              }}) {}

  // Runs one reconciliation and returns what it logged, one line each.
  std::string Step() {
    EXPECT_TRUE(rec_.Reconcile());
    return log_.TakeMessages();
  }

  bool reachable_ = true;
  std::string document_ = "12 v1";
  int parses_ = 0;
  std::vector<size_t> published_;
  std::vector<std::string> fetched_urls_;
  testing::LogCapture log_;
  Reconciler rec_;
};

TEST_F(ReconcilerTest, StateTableAndMessages) {
  const std::string url = "http://user:***@up:1/";
  EXPECT_EQ(Step(), "connected to " + url + "; loaded 12 tools\n");
  EXPECT_EQ(Step(), "");  // unchanged: nothing published, nothing logged
  EXPECT_EQ(published_, (std::vector<size_t>{12}));
  EXPECT_EQ(parses_, 1);

  document_ = "13 v2";
  EXPECT_EQ(Step(), "spec changed at " + url + ": 13 tools (was 12)\n");
  document_ = "13 v2 ";  // white space only still changes the digest
  EXPECT_EQ(Step(), "spec changed at " + url + ": 13 tools (was 13)\n");

  reachable_ = false;
  EXPECT_EQ(
      Step(),
      "lost connection to " + url +
          " (connection refused); existing tools will return network errors until it returns\n");
  EXPECT_EQ(Step(), "");  // one line per outage
  reachable_ = true;
  int parses_before = parses_;
  EXPECT_EQ(Step(), "reconnected to " + url + "; loaded 13 tools\n");
  EXPECT_EQ(parses_, parses_before);  // same bytes: the published result is reused
  EXPECT_EQ(published_, (std::vector<size_t>{12, 13, 13, 13}));
  EXPECT_EQ(fetched_urls_.front(), "http://user:secret@up:1/");
}

TEST_F(ReconcilerTest, UnreachableAtStartThenReconnects) {
  reachable_ = false;
  EXPECT_EQ(Step(),
            "korvel-server not reachable at http://user:***@up:1/ (connection "
            "refused); will keep retrying every 10s\n");
  EXPECT_EQ(Step(), "");
  EXPECT_TRUE(published_.empty());
  reachable_ = true;
  EXPECT_EQ(Step(), "reconnected to http://user:***@up:1/; loaded 12 tools\n");
}

TEST_F(ReconcilerTest, DocumentThatStopsParsingIsALossAndKeepsThePublishedOperations) {
  Step();
  document_ = "broken";
  EXPECT_EQ(Step(),
            "lost connection to http://user:***@up:1/ (parse spec: bad); existing tools will "
            "return network errors until it returns\n");
  EXPECT_EQ(published_, (std::vector<size_t>{12}));
  EXPECT_EQ(Step(), "");
  document_ = "12 v1";
  EXPECT_EQ(Step(), "reconnected to http://user:***@up:1/; loaded 12 tools\n");
}

TEST_F(ReconcilerTest, UnusableDescriptionStopsStartUpButLaterIsLoggedOncePerCause) {
  document_ = "12 unusable";
  auto first = rec_.Reconcile();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "no server");
  EXPECT_EQ(log_.TakeMessages(), "");  // start-up logs it and stops

  document_ = "12 v1";
  EXPECT_EQ(Step(), "connected to http://user:***@up:1/; loaded 12 tools\n");
  document_ = "13 unusable";
  EXPECT_EQ(Step(), "cannot use the description at http://user:***@up:1/: no server\n");
  EXPECT_EQ(Step(), "");
  EXPECT_EQ(published_, (std::vector<size_t>{12}));  // the usable operations stay
  document_ = "13 v2";
  EXPECT_EQ(Step(), "reconnected to http://user:***@up:1/; loaded 13 tools\n");
}

}  // namespace
}  // namespace korvel::app
