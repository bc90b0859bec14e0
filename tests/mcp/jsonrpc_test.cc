// What the session sends says what it answers: a transport routes an answer
// to its request by the id exactly as the request's was decoded, and a
// notification as answering nothing, without reading the line.
#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

#include "mcp/recording_transport.h"
#include "mcp/session.h"

namespace korvel::mcp {
namespace {

using testing::Decoded;
using testing::RecordingTransport;

TEST(Outgoing, AnswersCarryTheIdOfTheirRequestAsItWasDecoded) {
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
  for (const std::string& id : ids) {
    session.Deliver(Decoded(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})"));
    // An error answer too.
    session.Deliver(Decoded(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"nope"})"));
  }
  std::vector<Outgoing> sent = transport->Sent();
  ASSERT_EQ(sent.size(), 2 * ids.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    const std::string id =
        Decoded(R"({"jsonrpc":"2.0","id":)" + ids[i / 2] + R"(,"method":"x"})").id;
    ASSERT_TRUE(sent[i].answers) << sent[i].line;
    EXPECT_EQ(*sent[i].answers, id) << sent[i].line;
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
