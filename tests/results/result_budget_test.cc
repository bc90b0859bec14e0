// Results over their budget and bodies that are not text: what the agent
// reads, and the note that says what was left out and how to get it.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "results/render.h"
#include "util/base64.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::results {
namespace {

namespace bj = boost::json;

// Every status but 200 gets the text "Internal Server Error" after its number, so a 400 reads "400
// Internal Server Error"; only the 500 cases compare that text. Extra headers go after
// Content-Type.
http::HttpResponse Response(int status, std::string content_type, std::string body,
                            korvel::Headers more = {}) {
  http::HttpResponse r;
  r.status = status;
  r.status_text = status == 200 ? "200 OK" : std::to_string(status) + " Internal Server Error";
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  for (auto& h : more) r.headers.push_back(std::move(h));
  r.body = std::move(body);
  return r;
}

// Each item is 27 bytes plus twice the digits of i plus pad. Items(30, 200) is 810 + 100 + 6000
// bytes of items, plus 29 commas and 2 brackets, 6941 bytes in all, which the notes show as 7 KB.
std::string Items(int n, size_t pad) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    out += (i ? "," : "") + (R"({"id":)" + std::to_string(i) + R"(,"name":"n)" + std::to_string(i) +
                             R"(","pad":")" + std::string(pad, 'p') + "\"}");
  }
  return out + "]";
}

// The note: the last item, a text.
std::string NoteOf(const mcp::ToolResult& r) {
  // A result without a trailing text item has no note, and this returns empty.
  if (r.more.empty() || r.more.back().kind != mcp::Content::Kind::kText) return "";
  return r.more.back().data;
}

// The budget is checked on the main text plus every text item; image and resource items are not
// counted.
size_t TextSize(const mcp::ToolResult& r) {
  size_t n = r.text.size();
  for (const auto& item : r.more) {
    if (item.kind == mcp::Content::Kind::kText) n += item.data.size();
  }
  return n;
}

TEST(ResultBudgetTest, JSONThatFitsCompactIsCompactedWithoutANote) {
  std::string body = Items(10, 50);
  // A budget one byte below the re-indented size rules out the pretty form while the compact body
  // still fits.
  ResultShape shape{.max_bytes = PrettyJSON(body).size() - 1};
  mcp::ToolResult r = SuccessResult(Response(200, "application/json", body), shape);
  // The compact body is returned byte for byte, and nothing was left out, so no note is added.
  EXPECT_EQ(r.text, body);
  EXPECT_TRUE(r.more.empty());
}

TEST(ResultBudgetTest, AShortenedListSaysWhatItShowsAndHowToPage) {
  std::string body = Items(30, 200);
  // per_page=30 is already passed, so the note names only page=2 from the Link.
  bj::object args{{"per_page", 30}};
  ResultShape shape{
      .max_bytes = 2048, .takes_fields = true, .paging = {"page", "per_page"}, .args = &args};
  mcp::ToolResult r = SuccessResult(
      Response(200, "application/json", body,
               {{"Link", R"(<https://api.example/r?per_page=30&page=2>; rel="next")"}}),
      shape);
  EXPECT_FALSE(r.is_error);
  auto v = json::Parse(r.text);
  ASSERT_TRUE(v && v->is_array());
  size_t shown = v->as_array().size();
  EXPECT_GT(shown, 0u);
  // The note gives the items shown out of 30, the shown and whole sizes, the next page's arguments
  // and the paging names; it counts toward the 2048 bytes.
  EXPECT_EQ(NoteOf(r), "[korvel: showing " + std::to_string(shown) +
                           " of 30 items of the top-level list (2 KB of 7 KB). To get the rest: "
                           "page=2 (this operation takes page "
                           "and per_page), or pass fields to keep only what you need.]");
  EXPECT_LE(TextSize(r), 2048u);
}

// A next-page link the upstream makes huge cannot crowd out the result: the
// note names no arguments then, and the result stays within its budget,
// shortened or not.
TEST(ResultBudgetTest, AHugeNextLinkIsNotNamed) {
  // The link is over 6000 bytes, far past the 1024-byte budget, so naming its arguments would
  // leave no room for the result.
  const std::string link = R"(<https://api.example/r?page=)" + std::string(3000, '2') +
                           R"(&cursor=)" + std::string(3000, 'c') + R"(>; rel="next")";
  ResultShape shape{.max_bytes = 1024, .paging = {"page", "cursor"}};
  // A big list that must be shortened and a tiny body that fits are both checked; neither may
  // exceed the budget or put the cursor into the note.
  for (const std::string& body : {Items(30, 200), std::string(R"({"a":1})")}) {
    mcp::ToolResult r =
        SuccessResult(Response(200, "application/json", body, {{"Link", link}}), shape);
    EXPECT_FALSE(r.is_error);
    EXPECT_LE(TextSize(r), 1024u) << body.size();
    EXPECT_EQ(NoteOf(r).find("cccc"), std::string::npos) << NoteOf(r);
  }
}

// Only the end of each note is compared, since its start depends on how much was shown.
TEST(ResultBudgetTest, NotesForEachWayOfPagingAndOfFields) {
  std::string big = Items(30, 200);
  struct Case {
    const char* name;
    std::string body;
    ResultShape shape;
    std::string want_note;
  };
  // A body within the default budget still gets a note when has_more names a next page. Paging
  // arguments without a next page lead to advice to use a smaller page size, and fields advice
  // appears only when the operation takes fields. Unmatched fields are listed in byte order, so
  // "zz" and "a.x" come out as "a.x, zz".
  const Case cases[] = {
      {"next page within the budget",
       R"({"data":[{"id":"a"}],"has_more":true})",
       {.paging = {"limit", "starting_after"}},
       "[korvel: next page: call again with starting_after=a.]"},
      {"paging arguments but no next page told",
       big,
       {.max_bytes = 2048, .paging = {"limit", "offset"}},
       "To get the rest, page with a smaller page size (this operation takes limit and offset).]"},
      {"no paging, fields possible",
       big,
       {.max_bytes = 2048, .takes_fields = true},
       "To get less, pass fields to keep only what you need.]"},
      {"a field that matched nothing",
       R"({"a":1,"b":2})",
       {.fields = {"b", "zz", "a.x"}},
       "[korvel: No field matched a.x, zz.]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mcp::ToolResult r = SuccessResult(Response(200, "application/json", c.body), c.shape);
    EXPECT_TRUE(NoteOf(r).ends_with(c.want_note)) << NoteOf(r);
    // The text must still parse whether or not a note was added.
    EXPECT_TRUE(json::Parse(r.text));
  }
}

TEST(ResultBudgetTest, TextIsCutBetweenCharacters) {
  std::string body;
  // 5000 two-byte characters make 10000 bytes, which the note shows as 10 KB.
  for (int i = 0; i < 5000; ++i) body += "\xC3\xA9";  // é
  mcp::ToolResult r = SuccessResult(Response(200, "text/plain", body), {.max_bytes = 1024});
  // An even size means no two-byte character was split in half.
  EXPECT_EQ(r.text.size() % 2, 0u);
  EXPECT_EQ(NoteOf(r), "[korvel: showing the first " + std::to_string(r.text.size()) +
                           " bytes of 10 KB of text.]");
  EXPECT_LE(TextSize(r), 1024u);
}

// A byte that is not UTF-8 is shown as U+FFFD, three bytes: a text body
// of such bytes within the budget as bytes was three times over it.
TEST(ResultBudgetTest, TextThatIsNotUTF8IsMeasuredAsShown) {
  // 900 bytes fit 1024 as bytes, but as U+FFFD they take 2700, so both the success and the error
  // path must cut them.
  const std::string body(900, '\xFF');
  for (int status : {200, 500}) {
    SCOPED_TRACE(status);
    mcp::ToolResult r =
        status == 200 ? SuccessResult(Response(200, "text/plain", body), {.max_bytes = 1024})
                      : ApiErrorResult(Response(500, "text/plain", body), {.max_bytes = 1024});
    EXPECT_LE(TextSize(r), 1024u);
    EXPECT_TRUE(NoteOf(r).starts_with("[korvel: showing the first ")) << NoteOf(r);
    // The cut text is already valid UTF-8, so converting it again leaves it unchanged.
    EXPECT_EQ(r.text, text::ToValidUTF8(r.text));
  }
}

TEST(ResultBudgetTest, ImagesAreShownAndOtherBytesNamed) {
  // The length is given explicitly because the bytes include NULs, which would end a C string
  // early.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // An image within the default budget is attached as base64 image content, and the text stays
  // empty.
  mcp::ToolResult image =
      SuccessResult(Response(200, "image/png", png), {.source_url = "http://127.0.0.1:1/logo"});
  EXPECT_EQ(image.text, "");
  ASSERT_EQ(image.more.size(), 1u);
  EXPECT_EQ(image.more[0].kind, mcp::Content::Kind::kImage);
  EXPECT_EQ(image.more[0].mime_type, "image/png");
  EXPECT_EQ(base64::Decode(image.more[0].data), png);

  mcp::ToolResult big_image =
      SuccessResult(Response(200, "image/jpeg", std::string(2000, '\xff')), {.max_bytes = 1024});
  EXPECT_EQ(big_image.text, "binary body: image/jpeg, 2000 bytes");
  EXPECT_TRUE(big_image.more.empty());

  const std::string pdf = "%PDF-1.7\n\xE2\xE3\xCF\xD3\n";
  // The "; qs=0.9" parameter is dropped from the named type. A non-image file is attached as a
  // resource under source_url.
  mcp::ToolResult file = SuccessResult(Response(200, "application/pdf; qs=0.9", pdf),
                                       {.source_url = "http://127.0.0.1:1/report"});
  EXPECT_EQ(file.text, "binary body: application/pdf, " + std::to_string(pdf.size()) + " bytes");
  ASSERT_EQ(file.more.size(), 1u);
  EXPECT_EQ(file.more[0].kind, mcp::Content::Kind::kResource);
  EXPECT_EQ(file.more[0].uri, "http://127.0.0.1:1/report");
  EXPECT_EQ(file.more[0].mime_type, "application/pdf");
  EXPECT_EQ(base64::Decode(file.more[0].data), pdf);

  // With no Content-Type, a body holding a NUL byte is named application/octet-stream.
  mcp::ToolResult untyped = SuccessResult(Response(200, "", std::string("a\0b", 3)));
  EXPECT_EQ(untyped.text, "binary body: application/octet-stream, 3 bytes");
  // An error's binary body is named after the usual "api error" head and dash.
  mcp::ToolResult error = ApiErrorResult(Response(500, "application/zip", "PK\3\4"));
  EXPECT_TRUE(error.is_error);
  EXPECT_EQ(error.text,
            "api error: 500 Internal Server Error \xE2\x80\x94 binary body: application/zip, 4 "
            "bytes");
}

TEST(ResultBudgetTest, ErrorBodiesAreShortenedToo) {
  mcp::ToolResult r =
      ApiErrorResult(Response(500, "application/json", Items(30, 200)), {.max_bytes = 2048});
  EXPECT_TRUE(r.is_error);
  const std::string head = "api error: 500 Internal Server Error \xE2\x80\x94 ";
  ASSERT_TRUE(r.text.starts_with(head));
  auto v = json::Parse(r.text.substr(head.size()));
  ASSERT_TRUE(v && v->is_array());
  EXPECT_EQ(NoteOf(r), "[korvel: showing " + std::to_string(v->as_array().size()) +
                           " of 30 items of the top-level list (2 KB of 7 KB).]");
  EXPECT_LE(TextSize(r), 2048u);

  // A coded error keeps its "[code] message" form, and the 3000-byte message is cut to fit the
  // budget.
  mcp::ToolResult coded =
      ApiErrorResult(Response(400, "application/json",
                              R"({"code":"BAD","message":")" + std::string(3000, 'm') + "\"}"),
                     {.max_bytes = 1024});
  EXPECT_TRUE(coded.text.starts_with("[BAD] mmm"));
  EXPECT_LE(TextSize(coded), 1024u);
  EXPECT_TRUE(NoteOf(coded).starts_with("[korvel: showing the first "));
}

}  // namespace
}  // namespace korvel::results
