/*
 * Drives a Reconciler through three scripted callbacks and checks the lines it logs for each step.
 * fetch_raw records each URL and fails while reachable_ is false. parse turns a tiny text format
 * into a Description. update records how many specs were published, or fails when the server URL
 * is "unusable". Each Step runs one Reconcile and returns the logged lines, so every test is a
 * sequence of document or reachability changes and the exact messages they must produce. The
 * messages show the password masked, while the fetch receives it in full.
 */
#include "app/reconciler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "test_util/log_capture.h"

namespace korvel::app {
namespace {

using specloader::ToolSpec;

// Drives a Reconciler with a scripted upstream and records what it publishes
// and logs.
class ReconcilerTest : public ::testing::Test {
 protected:
  // rec_ is declared after every field its callbacks read or write, so members are initialized in
  // declaration order and those fields exist before rec_ is built.
  ReconcilerTest()
      : rec_("http://user:secret@up:1/",
             {.fetch_raw = [this](const std::string& url) -> Result<std::string> {
                // Every fetch is recorded, including failed ones, so the test can check that the
                // unmasked URL reached the fetcher.
                fetched_urls_.push_back(url);
                // This error text is what the "lost connection" and "not reachable" messages quote
                // in parentheses.
                if (!reachable_) return Fail("connection refused");
                return document_;
              },
              .parse = [this](std::string_view bytes) -> Result<specloader::Description> {
                ++parses_;
                // A parse failure is treated as a loss of the upstream, not as an empty
                // description.
                if (bytes == "broken") return Fail("parse spec: bad");
                // "NN server|slip;slip": NN specs, then the slips, if any.
                std::vector<ToolSpec> specs(std::stoi(std::string(bytes.substr(0, 2))));
                // This skips the count and the space. What remains before any '|' becomes
                // server_url, for example "v1", or "unusable" to make update fail.
                std::string_view rest = bytes.substr(3);
                specloader::Slips slips;
                if (size_t bar = rest.find('|'); bar != std::string_view::npos) {
                  for (std::string_view s = rest.substr(bar + 1); !s.empty();) {
                    // For the last piece find returns npos, and min clamps it to the piece's size.
                    size_t end = std::min(s.find(';'), s.size());
                    slips.emplace_back(s.substr(0, end));
                    // On the last piece end + 1 exceeds the size, so min keeps remove_prefix in
                    // range. For "slip A;slip B": "slip A" is cut at 6 and 7 bytes are removed.
                    // Then "slip B" gives end 6 and removes 6, leaving the view empty.
                    s.remove_prefix(std::min(end + 1, s.size()));
                  }
                  // The slips are trimmed off so they do not become part of server_url.
                  rest = rest.substr(0, bar);
                }
                return specloader::Description{
                    std::move(specs), std::string(rest), {}, std::move(slips)};
              },
              .update = [this](const specloader::Description& d) -> Result<void> {
                // Failing here leaves published_ untouched, which is how the tests see that a
                // usable earlier result stays in place.
                if (d.server_url == "unusable") return Fail("no server");
                published_.push_back(d.specs.size());
                return {};
              }}) {}

  // Runs one reconciliation and returns what it logged, one line each.
  std::string Step() {
    // Every Step must succeed. The one case where start-up fails calls Reconcile directly.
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
  // The bytes are the same as the last load, so this step neither parses, publishes nor logs.
  // parses_ stays at 1.
  EXPECT_EQ(Step(), "");  // unchanged: nothing published, nothing logged
  EXPECT_EQ(published_, (std::vector<size_t>{12}));
  EXPECT_EQ(parses_, 1);

  document_ = "13 v2";
  EXPECT_EQ(Step(), "spec changed at " + url + ": 13 tools (was 12)\n");
  // The document keeps its trailing space in server_url, so even a white-space change is
  // republished with the same 13 specs.
  document_ = "13 v2 ";  // white space only still changes the digest
  EXPECT_EQ(Step(), "spec changed at " + url + ": 13 tools (was 13)\n");

  reachable_ = false;
  EXPECT_EQ(
      Step(),
      "lost connection to " + url +
          " (connection refused); existing tools will return network errors until it returns\n");
  // A second failed fetch in a row logs nothing. Only the first failure of an outage is reported.
  EXPECT_EQ(Step(), "");  // one line per outage
  reachable_ = true;
  int parses_before = parses_;
  EXPECT_EQ(Step(), "reconnected to " + url + "; loaded 13 tools\n");
  // The bytes equal the last published document, so the stored result is republished without
  // parsing. That is the fourth entry below.
  EXPECT_EQ(parses_, parses_before);  // same bytes: the published result is reused
  EXPECT_EQ(published_, (std::vector<size_t>{12, 13, 13, 13}));
  // Logs mask the password, but the fetch must still receive the real credentials.
  EXPECT_EQ(fetched_urls_.front(), "http://user:secret@up:1/");
}

TEST_F(ReconcilerTest, EachSlipIsLoggedByTheFirstLoadThatFindsIt) {
  const std::string url = "http://user:***@up:1/";
  document_ = "02 v1|slip A;slip B";
  // Slip lines are logged before the connected line of the load that found them.
  EXPECT_EQ(Step(), "slip A\nslip B\nconnected to " + url + "; loaded 2 tools\n");
  document_ = "02 v2|slip B;slip C";
  // "slip B" was in the previous load, so only "slip C" is new.
  EXPECT_EQ(Step(), "slip C\nspec changed at " + url + ": 2 tools (was 2)\n");
  reachable_ = false;
  Step();
  reachable_ = true;  // the same bytes again: nothing new found
  // A reconnect with unchanged bytes reuses the stored result and does not parse again, so no
  // slips are logged.
  EXPECT_EQ(Step(), "reconnected to " + url + "; loaded 2 tools\n");
  document_ = "02 v3|slip B";
  EXPECT_EQ(Step(), "spec changed at " + url + ": 2 tools (was 2)\n");
  document_ = "02 v4|slip A;slip B";  // A was not in the last load
  // Slips are compared with the last load only, not with everything seen before. A returns because
  // "v3" did not contain it.
  EXPECT_EQ(Step(), "slip A\nspec changed at " + url + ": 2 tools (was 2)\n");
}

TEST_F(ReconcilerTest, ADescriptionOfNoOperationsIsToldOnce) {
  const std::string url = "http://user:***@up:1/";
  const std::string empty = "The API description lists no operations (read from " + url + ").\n";
  document_ = "00 v1";
  // The no-operations notice follows the connected line.
  EXPECT_EQ(Step(), "connected to " + url + "; loaded 0 tools\n" + empty);
  document_ = "00 v2";
  // A description that is still empty is not announced again.
  EXPECT_EQ(Step(), "spec changed at " + url + ": 0 tools (was 0)\n");
  reachable_ = false;
  Step();
  reachable_ = true;
  EXPECT_EQ(Step(), "reconnected to " + url + "; loaded 0 tools\n");
  document_ = "03 v3";
  EXPECT_EQ(Step(), "spec changed at " + url + ": 3 tools (was 0)\n");
  document_ = "00 v4";
  // The notice repeats here because a non-empty load came in between.
  EXPECT_EQ(Step(), "spec changed at " + url + ": 0 tools (was 3)\n" + empty);
}

TEST_F(ReconcilerTest, UnreachableAtStartThenReconnects) {
  reachable_ = false;
  // A failure before anything was ever loaded gets its own message, including the retry interval.
  EXPECT_EQ(Step(),
            "korvel-server not reachable at http://user:***@up:1/ (connection "
            "refused); will keep retrying every 10s\n");
  EXPECT_EQ(Step(), "");
  EXPECT_TRUE(published_.empty());
  reachable_ = true;
  // The first success after a failed start is logged as a reconnect, not as a connect.
  EXPECT_EQ(Step(), "reconnected to http://user:***@up:1/; loaded 12 tools\n");
}

TEST_F(ReconcilerTest, DocumentThatStopsParsingIsALossAndKeepsThePublishedOperations) {
  Step();
  document_ = "broken";
  // A document that stops parsing is reported like a lost connection and quotes the parse error.
  EXPECT_EQ(Step(),
            "lost connection to http://user:***@up:1/ (parse spec: bad); existing tools will "
            "return network errors until it returns\n");
  EXPECT_EQ(published_, (std::vector<size_t>{12}));
  EXPECT_EQ(Step(), "");
  // These bytes match the last published document, so recovery is logged as a reconnect.
  document_ = "12 v1";
  EXPECT_EQ(Step(), "reconnected to http://user:***@up:1/; loaded 12 tools\n");
}

TEST_F(ReconcilerTest, UnusableDescriptionStopsStartUpButLaterIsLoggedOncePerCause) {
  document_ = "12 unusable";
  // During start-up an unusable description is returned as an error and nothing is logged.
  auto first = rec_.Reconcile();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "no server");
  EXPECT_EQ(log_.TakeMessages(), "");  // start-up logs it and stops

  document_ = "12 v1";
  EXPECT_EQ(Step(), "connected to http://user:***@up:1/; loaded 12 tools\n");
  document_ = "13 unusable";
  // After a successful start the same failure is logged once, and the operations already published
  // stay.
  EXPECT_EQ(Step(), "cannot use the description at http://user:***@up:1/: no server\n");
  EXPECT_EQ(Step(), "");
  EXPECT_EQ(published_, (std::vector<size_t>{12}));  // the usable operations stay
  document_ = "13 v2";
  // The next usable document is logged as a reconnect, as after any other loss.
  EXPECT_EQ(Step(), "reconnected to http://user:***@up:1/; loaded 13 tools\n");
}

TEST(ReconcilerParseTest, DocumentsThatAreNoDescriptionKeepThePublishedOperations) {
  // Each of these documents is rejected by the real ParseDescription as not an API description.
  for (const char* next : {"{}", R"({"hello":1})", "openapi: 3.0.3\npaths: null\n"}) {
    SCOPED_TRACE(next);
    std::string document = R"({"paths":{"/a":{"get":{}}}})";
    std::vector<size_t> published;
    testing::LogCapture log;
    // The fetch captures document by reference, so the assignment below changes what the second
    // Reconcile reads. A new reconciler and log capture are made for each iteration.
    Reconciler rec("http://up:1", {.fetch_raw = [&](const std::string&) -> Result<std::string> {
                                     return document;
                                   },
                                   .parse = specloader::ParseDescription,
                                   .update = [&](const specloader::Description& d) -> Result<void> {
                                     published.push_back(d.specs.size());
                                     return {};
                                   }});
    ASSERT_TRUE(rec.Reconcile());
    document = next;
    ASSERT_TRUE(rec.Reconcile());
    EXPECT_EQ(published, (std::vector<size_t>{1}));
    // A rejected document counts as a loss, not as an empty description, so the no-operations
    // notice never appears.
    EXPECT_EQ(log.TakeMessages(),
              "connected to http://up:1; loaded 1 tools\nlost connection to http://up:1 (decode "
              "spec: no \"paths\" object: not an API description); existing tools will return "
              "network errors until it returns\n");
  }
}

}  // namespace
}  // namespace korvel::app
