// Reading back the lines the session writes: routing an answer to the
// request it answers must find the id exactly as the request's was decoded.
#include "mcp/jsonrpc.h"

#include <gtest/gtest.h>

namespace korvel::mcp {
namespace {

TEST(ReadOwnLine, FindsTheIdOfEveryAnswerAsItsRequestWasDecoded) {
  for (const char* id : {"7", "0", "-0", "1e3", "1.50", "99999999999999999999", R"("a")",
                         R"("a,\"result\":1")", R"("a\",\"error\":")", R"("\u00e9\n")", R"("")"}) {
    auto request =
        DecodeMessage(std::string(R"({"jsonrpc":"2.0","id":)") + id + R"(,"method":"ping"})");
    ASSERT_TRUE(request) << id;
    for (const std::string& line :
         {ResultLine(request->id, R"({"content":[{"type":"text","text":",\"error\":"}]})"),
          ErrorLine(request->id, {kInvalidParams, R"(bad ,"result": here)"})}) {
      auto facts = ReadOwnLine(line);
      ASSERT_TRUE(facts) << line;
      EXPECT_FALSE(facts->notification) << line;
      EXPECT_EQ(facts->id, request->id) << line;
    }
  }
}

TEST(ReadOwnLine, TellsNotificationsAndRefusesOtherLines) {
  auto note = ReadOwnLine(NotificationLine("notifications/tools/list_changed"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->notification);
  for (const char* other :
       {"", "{}", R"({"id":1,"jsonrpc":"2.0","result":{}})",
        R"({"jsonrpc":"2.0","id":,"result":{}})", R"({"jsonrpc":"2.0","id":1})"}) {
    EXPECT_FALSE(ReadOwnLine(other)) << other;
  }
}

}  // namespace
}  // namespace korvel::mcp
