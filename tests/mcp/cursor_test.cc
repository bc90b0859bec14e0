/*
 * Checks that a cursor is the standard, padded Base64 form of a name. Encoding and decoding must
 * agree both ways, and DecodeCursor must return nullopt for any text that is not exactly that
 * form.
 */
#include "mcp/cursor.h"

#include <gtest/gtest.h>

namespace korvel::mcp {
namespace {

// Each case is run through both functions. A name of 1, 2 or 3 bytes gives "Zg==", "Zm8=" and
// "Zm9v", so a cursor has 4 characters per started 3-byte group. The last case is built with an
// explicit length of 3, so its NUL byte is kept and must survive the round trip.
TEST(Cursor, StandardBase64BothWays) {
  struct Case {
    std::string name;
    std::string cursor;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"getPet", "Z2V0UGV0"},
      {"\xff\xfe\xfd", "//79"},  // the two characters where URL-safe Base64 differs
      {"\xfb\xef", "++8="},
      {std::string("a\0b", 3), "YQBi"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeCursor(c.name), c.cursor) << c.cursor;
    EXPECT_EQ(DecodeCursor(c.cursor), c.name) << c.cursor;
  }
}

// None of these is refused for being the wrong length alone. They test short or overlong padding,
// padding at the front or in the middle, two joined cursors, the URL-safe '-' and '_', a trailing
// newline and a space.
TEST(Cursor, RejectsWhatIsNotPaddedStandardBase64) {
  for (const char* bad :
       {"Zg", "Zg=", "Zm9vY", "Z===", "=Zg=", "Zg==Zg==", "Z=g=", "-_8=", "Zm9v\n", "Zm 9"}) {
    EXPECT_EQ(DecodeCursor(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace korvel::mcp
