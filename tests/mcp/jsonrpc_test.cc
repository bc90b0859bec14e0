// What the session sends says what it answers: a transport routes an answer
// to its request by the channel it handed the request over on, whatever the
// request's id, and a notification as answering nothing, without reading
// the line; the line carries the id exactly as it was decoded.
#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

#include "mcp/recording_transport.h"
#include "mcp/session.h"

namespace korvel::mcp {
namespace {

using testing::Decoded;
using testing::RecordingTransport;

TEST(Outgoing, AnswersGoOnTheChannelOfTheirRequestWithItsIdAsDecoded) {
  auto transport = std::make_shared<RecordingTransport>();
  Session session("t", "1", {});
  ASSERT_TRUE(session.Open(transport));
  const std::vector<std::string> ids = {"7",
                                        "0",
                                        "-0",
                                        "1e3",
                                        "1.50",
                                        "99999999999999999999",
                                        R"("a")",
                                        R"("a,\"result\":1")",
                                        R"("\u00e9\n")",
                                        R"("")"};
  // Each id twice on channels of their own, the second time an error answer.
  Channel channel = 100;
  for (const std::string& id : ids) {
    session.Deliver(Decoded(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"), ++channel);
    session.Deliver(Decoded(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"nope"})"), ++channel);
  }
  std::vector<Outgoing> sent = transport->Sent();
  ASSERT_EQ(sent.size(), 2 * ids.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::string id =
        Decoded(R"({"jsonrpc":"2.0","id":)" + ids[i / 2] + R"(,"method":"x"})").id;
    ASSERT_TRUE(sent[i].answers) << sent[i].line;
    EXPECT_EQ(*sent[i].answers, 101 + i) << sent[i].line;
    EXPECT_EQ(sent[i].line.find(R"({"jsonrpc":"2.0","id":)" + id + ","), 0u) << sent[i].line;
  }
}

TEST(Outgoing, NotificationsAnswerNothing) {
  auto transport = std::make_shared<RecordingTransport>();
  Session session("t", "1", {});
  ASSERT_TRUE(session.Open(transport));
  session.Deliver(Decoded(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"c","version":"1"}}})"));
  session.SetTools({});
  std::vector<Outgoing> sent = transport->Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].is_notification());
  EXPECT_EQ(sent[1].line, R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
}

}  // namespace
}  // namespace korvel::mcp
