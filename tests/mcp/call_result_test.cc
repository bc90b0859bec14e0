// The tools/call result's content items as the client reads them: a text,
// notes, images and embedded files, the files only for clients that take
// them.
#include <gtest/gtest.h>

#include "mcp/protocol.h"
#include "mcp/revision.h"

namespace korvel::mcp {
namespace {

// The first text comes out before the items in `more`, which keep the order they were pushed in.
// The resource becomes a nested object whose data is its "blob". With embed_files false the
// resource is dropped and the text behind it is kept.
TEST(CallResultTest, ContentItemsInOrder) {
  ToolResult r = ToolResult::Text("binary body: application/pdf, 3 bytes");
  r.more.push_back({.kind = Content::Kind::kResource,
                    .data = "JVBE",
                    .mime_type = "application/pdf",
                    .uri = "http://127.0.0.1:1/r"});
  r.more.push_back({.kind = Content::Kind::kText, .data = "[korvel: next page: x=1.]"});
  EXPECT_EQ(CallResult(r),
            R"({"content":[{"type":"text","text":"binary body: application/pdf, 3 bytes"},)"
            R"({"type":"resource","resource":{"uri":"http://127.0.0.1:1/r",)"
            R"("mimeType":"application/pdf","blob":"JVBE"}},)"
            R"({"type":"text","text":"[korvel: next page: x=1.]"}]})");
  EXPECT_EQ(CallResult(r, /*embed_files=*/false),
            R"({"content":[{"type":"text","text":"binary body: application/pdf, 3 bytes"},)"
            R"({"type":"text","text":"[korvel: next page: x=1.]"}]})");

  // The empty leading text does not appear in the output, so only the image item is left. An Error
  // with empty text, below, still yields one empty text item, followed by "isError":true.
  ToolResult image = ToolResult::Text("");
  image.more.push_back({.kind = Content::Kind::kImage, .data = "iVBO", .mime_type = "image/png"});
  EXPECT_EQ(CallResult(image),
            R"({"content":[{"type":"image","data":"iVBO","mimeType":"image/png"}]})");
  EXPECT_EQ(CallResult(ToolResult::Error("")),
            R"({"content":[{"type":"text","text":""}],"isError":true})");
}

TEST(CallResultTest, FilesAreEmbeddedFrom2025_06_18) {
  // FindRevision's result is dereferenced directly, so every one of these revisions must be known.
  // embeds_files turns on at 2025-06-18 and stays on for the later ones.
  EXPECT_FALSE(FindRevision("2024-11-05")->embeds_files);
  EXPECT_FALSE(FindRevision("2025-03-26")->embeds_files);
  EXPECT_TRUE(FindRevision("2025-06-18")->embeds_files);
  EXPECT_TRUE(FindRevision("2025-11-25")->embeds_files);
  EXPECT_TRUE(FindRevision("2026-07-28")->embeds_files);
}

}  // namespace
}  // namespace korvel::mcp
