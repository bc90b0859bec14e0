#include "results/render.h"

#include <algorithm>
#include <optional>

#include "results/body_kind.h"
#include "results/fields.h"
#include "results/json_outline.h"
#include "results/next_page.h"
#include "results/shorten.h"
#include "util/base64.h"
#include "util/json_text.h"
#include "util/text.h"

namespace korvel::results {
namespace {

constexpr std::string_view kDash = " \xE2\x80\x94 ";  // space, U+2014, space
// The least room a shortened JSON text is given, whatever its note takes.
constexpr size_t kMinShortened = 64;

// The upstream's error body. Fields stay empty when absent or null.
struct ErrorBody {
  std::string code;
  std::string message;
  std::string suggestion;
};

// The field a member name reads into: the exact name first, else the name
// without regard to case. Null when the member is not one of ours.
std::string* FieldFor(ErrorBody& e, std::string_view key) {
  std::pair<std::string_view, std::string*> fields[] = {
      {"code", &e.code}, {"message", &e.message}, {"suggestion", &e.suggestion}};
  for (auto& [name, field] : fields) {
    if (key == name) return field;
  }
  for (auto& [name, field] : fields) {
    if (text::EqualFold(key, name)) return field;
  }
  return nullptr;
}

// Reads body as an error body. Fails (nullopt) when it is not a JSON object
// or when one of our members holds anything but a string or null.
std::optional<ErrorBody> ReadErrorBody(std::string_view body) {
  auto parsed = json::Parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  ErrorBody e;
  // Members apply in document order, so a later spelling of a name wins.
  for (const auto& member : parsed->get_object()) {
    std::string* field = FieldFor(e, member.key());
    if (field == nullptr || member.value().is_null()) continue;
    if (!member.value().is_string()) return std::nullopt;
    *field = std::string(member.value().get_string());
  }
  return e;
}

// A size as a reader takes it in: 850 bytes, 58 KB, 16.8 MB.
std::string SizeText(size_t n) {
  if (n < 1000) return std::to_string(n) + " bytes";
  if (n < 1000000) return std::to_string((n + 500) / 1000) + " KB";
  size_t tenths = (n + 50000) / 100000;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// "a", "a and b", "a, b and c".
std::string NameList(const std::vector<std::string>& names) {
  if (names.size() <= 1) return names.empty() ? "" : names[0];
  std::vector<std::string> head(names.begin(), names.end() - 1);
  return text::Join(head, ", ") + " and " + names.back();
}

std::string ArgumentsText(const ArgumentValues& args) {
  std::vector<std::string> pairs;
  for (const auto& [name, value] : args) pairs.push_back(name + "=" + value);
  return text::Join(pairs, ", ");
}

// The arguments of the next page, when they fit in a quarter of the result's
// budget: they are the upstream's words, and a cursor or link that would
// crowd out the result itself cannot be named whole, so none is named.
ArgumentValues NextFor(const http::HttpResponse& resp, const Outline* body,
                       const ResultShape& shape, const boost::json::object& args) {
  ArgumentValues next = NextPage(resp, body, shape.paging, args);
  if (ArgumentsText(next).size() > shape.max_bytes / 4) next.clear();
  return next;
}

// How to get what a shortened result left out. Empty when there is no way.
std::string Advice(const ArgumentValues& next, const ResultShape& shape) {
  const std::string fields = "pass fields to keep only what you need";
  std::string takes = shape.paging.empty() ? "" : "this operation takes " + NameList(shape.paging);
  std::string out;
  if (!next.empty()) {
    out = "To get the rest: " + ArgumentsText(next) + (takes.empty() ? "" : " (" + takes + ")");
  } else if (!takes.empty()) {
    out = "To get the rest, page with a smaller page size (" + takes + ")";
  } else {
    return shape.takes_fields ? "To get less, " + fields + "." : "";
  }
  return out + (shape.takes_fields ? ", or " + fields + "." : ".");
}

// The sentence for a next page that nothing was cut from.
std::string NextPageSentence(const ArgumentValues& next) {
  return next.empty() ? "" : "next page: call again with " + ArgumentsText(next) + ".";
}

// The note item's text: "[korvel: " and the sentences that are not empty.
std::string NoteText(const std::vector<std::string>& sentences) {
  std::vector<std::string> kept;
  for (const std::string& s : sentences) {
    if (!s.empty()) kept.push_back(s);
  }
  return kept.empty() ? "" : "[korvel: " + text::Join(kept, " ") + "]";
}

mcp::ToolResult WithNote(mcp::ToolResult r, std::string note) {
  if (!note.empty()) r.more.push_back({.kind = mcp::Content::Kind::kText, .data = std::move(note)});
  return r;
}

// What a shortened JSON text left out, as a sentence.
std::string CutSentence(const ShortenedJSON& s, size_t full_size) {
  std::vector<std::string> parts;
  if (s.prefix_only) parts.push_back("showing the beginning of the result");
  if (s.list_cut) {
    parts.push_back(
        "showing " + std::to_string(s.shown_items) + " of " + std::to_string(s.total_items) +
        " items of " +
        (s.list_path.empty() ? "the top-level list" : "the list \"" + s.list_path + "\""));
  }
  if (s.other_lists_cut > 0) {
    parts.push_back(std::to_string(s.other_lists_cut) +
                    (s.other_lists_cut == 1 ? " more list shortened" : " more lists shortened"));
  }
  if (s.strings_cut > 0) {
    parts.push_back(std::to_string(s.strings_cut) +
                    (s.strings_cut == 1 ? " long string cut" : " long strings cut") +
                    " (ending in \xE2\x80\xA6)");
  }
  if (parts.empty()) parts.push_back("shortened");
  return text::Join(parts, ", ") + " (" + SizeText(s.text.size()) + " of " + SizeText(full_size) +
         ").";
}

// A text with the note that goes with it.
struct Fitted {
  std::string text;
  std::string note;
};

// The JSON that o outlines shortened so that it and its note (the cut, then
// advice, then the other sentences) take at most max_bytes. The note's
// length depends on the figures, so the text is shortened again to fit
// when it ends up over, and once more to fill the room when it is under.
Fitted FitJSON(const Outline& o, size_t full_size, size_t max_bytes, const std::string& advice,
               const std::vector<std::string>& others) {
  size_t guess = 160 + advice.size() + NoteText(others).size();
  size_t target = std::max(kMinShortened, max_bytes > guess ? max_bytes - guess : 0);
  std::optional<Fitted> best;
  bool grown = false;
  for (int tries = 0; tries < 4; ++tries) {
    ShortenedJSON s = ShortenJSON(o, target);
    std::vector<std::string> sentences = {CutSentence(s, full_size), advice};
    sentences.insert(sentences.end(), others.begin(), others.end());
    std::string note = NoteText(sentences);
    const size_t size = s.text.size() + note.size();
    if (size <= max_bytes || (!best && target == kMinShortened)) {
      if (!best || s.text.size() > best->text.size()) best = Fitted{std::move(s.text), note};
      if (grown || size >= max_bytes || target == kMinShortened) break;
      target += max_bytes - size;
      grown = true;
    } else if (best) {
      break;
    } else {
      target = std::max(kMinShortened, target - std::min(target, size - max_bytes));
    }
  }
  if (!best) {
    ShortenedJSON s = ShortenJSON(o, kMinShortened);
    std::vector<std::string> sentences = {CutSentence(s, full_size), advice};
    sentences.insert(sentences.end(), others.begin(), others.end());
    best = Fitted{std::move(s.text), NoteText(sentences)};
  }
  return std::move(*best);
}

// Text cut between characters so that it and its note take at most
// max_bytes; what names the text in the note ("text", "error body").
Fitted FitText(std::string_view text, size_t max_bytes, std::string_view what,
               const std::string& advice) {
  auto note_for = [&](size_t shown) {
    return NoteText({"showing the first " + SizeText(shown) + " of " + SizeText(text.size()) +
                         " of " + std::string(what) + ".",
                     advice});
  };
  size_t guess = note_for(max_bytes).size() + 8;
  std::string_view cut = CutUTF8(text, max_bytes > guess ? max_bytes - guess : 0);
  return {std::string(cut), note_for(cut.size())};
}

std::string BinaryText(std::string_view content_type, size_t size) {
  return "binary body: " + MediaType(content_type) + ", " + std::to_string(size) + " bytes";
}

size_t Base64Size(size_t n) { return (n + 2) / 3 * 4; }

mcp::ToolResult BinaryResult(const http::HttpResponse& resp, const ResultShape& shape,
                             const std::string& next_note) {
  std::string content_type = resp.Header("Content-Type");
  mcp::ToolResult r = mcp::ToolResult::Text(BinaryText(content_type, resp.body.size()));
  if (Base64Size(resp.body.size()) <= shape.max_bytes) {
    r.more.push_back({.kind = mcp::Content::Kind::kResource,
                      .data = base64::Encode(resp.body),
                      .mime_type = MediaType(content_type),
                      .uri = shape.source_url});
  }
  return WithNote(std::move(r), next_note);
}

mcp::ToolResult ImageResult(const http::HttpResponse& resp, const ResultShape& shape,
                            const std::string& next_note) {
  if (Base64Size(resp.body.size()) > shape.max_bytes) return BinaryResult(resp, shape, next_note);
  mcp::ToolResult r = mcp::ToolResult::Text("");
  r.more.push_back({.kind = mcp::Content::Kind::kImage,
                    .data = base64::Encode(resp.body),
                    .mime_type = MediaType(resp.Header("Content-Type"))});
  return WithNote(std::move(r), next_note);
}

// A text body: as it is when it fits, else its beginning.
mcp::ToolResult TextResult(std::string_view body, const ResultShape& shape,
                           const ArgumentValues& next, const std::string& fields_sentence) {
  std::string note = NoteText({NextPageSentence(next), fields_sentence});
  if (body.size() + note.size() <= shape.max_bytes) {
    return WithNote(mcp::ToolResult::Text(std::string(body)), std::move(note));
  }
  ResultShape text_shape = shape;
  text_shape.takes_fields = false;  // fields are for JSON
  Fitted fit =
      FitText(body, shape.max_bytes - fields_sentence.size() - 1, "text", Advice(next, text_shape));
  if (!fields_sentence.empty()) fit.note.insert(fit.note.size() - 1, " " + fields_sentence);
  return WithNote(mcp::ToolResult::Text(std::move(fit.text)), std::move(fit.note));
}

// A JSON body: pretty-printed when it fits, compact when that fits, else
// shortened. nullopt when the body is not valid JSON.
std::optional<mcp::ToolResult> JSONResult(const http::HttpResponse& resp, const ResultShape& shape,
                                          const boost::json::object& args) {
  std::optional<std::string> compact = json::Compact(resp.body);
  if (!compact) return std::nullopt;
  std::optional<Outline> outline = Outline::Of(*compact);
  if (!outline) return std::nullopt;
  ArgumentValues next = NextFor(resp, &*outline, shape, args);

  std::string fields_sentence;
  std::string selected;
  std::optional<Outline> selected_outline;
  const Outline* o = &*outline;
  if (!shape.fields.empty()) {
    SelectedFields sel = SelectFields(*outline, shape.fields, shape.ctx);
    if (sel.stopped) {
      return mcp::ToolResult::Error(
          "the call ended while the fields of its result were selected; "
          "the API had answered " +
          resp.status_text + ".");
    }
    if (!sel.unmatched.empty()) {
      std::sort(sel.unmatched.begin(), sel.unmatched.end());
      fields_sentence = "No field matched " + text::Clip(text::Join(sel.unmatched, ", ")) + ".";
    }
    selected = std::move(sel.text);
    selected_outline = Outline::Of(selected);
    if (!selected_outline) return std::nullopt;
    o = &*selected_outline;
  }
  std::string_view working = o->text();

  std::string note = NoteText({NextPageSentence(next), fields_sentence});
  if (working.size() + note.size() <= shape.max_bytes) {
    std::string pretty = shape.fields.empty() ? PrettyJSON(resp.body) : json::Pretty(working);
    if (pretty.size() + note.size() <= shape.max_bytes) {
      return WithNote(mcp::ToolResult::Text(std::move(pretty)), note);
    }
    return WithNote(mcp::ToolResult::Text(std::string(working)), note);
  }
  std::vector<std::string> others;
  if (!fields_sentence.empty()) others.push_back(fields_sentence);
  // A list that goes on after its last item goes on, for the agent, after
  // the last item it was shown: the note names that one, whose id may be
  // longer than the full page's last, so a little room is kept for it.
  const bool after_shown = shape.fields.empty() && GoesOnAfterLastItem(*outline);
  const size_t slack = after_shown ? 64 : 0;
  Fitted fit = FitJSON(*o, resp.body.size(), shape.max_bytes - slack, Advice(next, shape), others);
  if (after_shown) {
    if (auto shown = Outline::Of(fit.text)) {
      std::string old_advice = Advice(next, shape);
      std::string new_advice = Advice(NextFor(resp, &*shown, shape, args), shape);
      size_t at = fit.note.find(old_advice);
      // An id too long for the room kept leaves the full page's last id.
      if (at != std::string::npos &&
          fit.text.size() + fit.note.size() - old_advice.size() + new_advice.size() <=
              shape.max_bytes) {
        fit.note.replace(at, old_advice.size(), new_advice);
      }
    }
  }
  return WithNote(mcp::ToolResult::Text(std::move(fit.text)), std::move(fit.note));
}

}  // namespace

mcp::ToolResult SuccessResult(const http::HttpResponse& resp, const ResultShape& shape) {
  static const boost::json::object kNoArgs;
  const boost::json::object& args = shape.args ? *shape.args : kNoArgs;
  if (text::TrimSpace(resp.body).empty()) {
    ArgumentValues next = NextFor(resp, nullptr, shape, args);
    return WithNote(mcp::ToolResult::Text("OK (" + resp.status_text + ")"),
                    NoteText({NextPageSentence(next)}));
  }
  std::string fields_sentence =
      shape.fields.empty() ? "" : "fields were not applied: the result is not JSON.";
  // Only a JSON body can tell of its next page; other bodies have the Link
  // field.
  auto link_note = [&] {
    return NoteText({NextPageSentence(NextFor(resp, nullptr, shape, args))});
  };
  switch (KindOf(resp.Header("Content-Type"), resp.body)) {
    case BodyKind::kImage:
      return ImageResult(resp, shape, link_note());
    case BodyKind::kBinary:
      return BinaryResult(resp, shape, link_note());
    case BodyKind::kJSON:
      if (auto r = JSONResult(resp, shape, args)) return std::move(*r);
      break;
    case BodyKind::kText:
      break;
  }
  // Bytes that are not UTF-8 reach the agent as U+FFFD, three bytes each:
  // the budget is measured on the text as it will be shown.
  return TextResult(text::ToValidUTF8(resp.body), shape, NextFor(resp, nullptr, shape, args),
                    fields_sentence);
}

mcp::ToolResult ApiErrorResult(const http::HttpResponse& resp, const ResultShape& shape) {
  const size_t max = shape.max_bytes;
  auto e = ReadErrorBody(resp.body);
  if (e && !e->code.empty()) {
    std::string text = "[" + e->code + "] " + e->message;
    if (!e->suggestion.empty()) text += std::string(kDash) + e->suggestion;
    if (text.size() <= max) return mcp::ToolResult::Error(std::move(text));
    Fitted fit = FitText(text, max, "the error", "");
    return WithNote(mcp::ToolResult::Error(std::move(fit.text)), std::move(fit.note));
  }
  std::string head = "api error: " + resp.status_text + std::string(kDash);
  std::string content_type = resp.Header("Content-Type");
  BodyKind kind = resp.body.empty() ? BodyKind::kText : KindOf(content_type, resp.body);
  if (kind == BodyKind::kImage || kind == BodyKind::kBinary) {
    return mcp::ToolResult::Error(head + BinaryText(content_type, resp.body.size()));
  }
  const std::string body = text::ToValidUTF8(resp.body);  // measured as it will be shown
  if (head.size() + body.size() <= max) return mcp::ToolResult::Error(head + body);
  const size_t room = max > head.size() ? max - head.size() : 0;
  if (kind == BodyKind::kJSON) {
    std::optional<std::string> compact = json::Compact(resp.body);
    std::optional<Outline> outline = compact ? Outline::Of(*compact) : std::nullopt;
    if (outline) {
      Fitted fit = FitJSON(*outline, resp.body.size(), room, "", {});
      return WithNote(mcp::ToolResult::Error(head + fit.text), std::move(fit.note));
    }
  }
  Fitted fit = FitText(body, room, "the error body", "");
  return WithNote(mcp::ToolResult::Error(head + fit.text), std::move(fit.note));
}

mcp::ToolResult WithRetryNote(mcp::ToolResult r, const Retried& retried) {
  std::vector<std::string> parts;
  if (retried.count > 0) {
    parts.push_back("answered after " + std::to_string(retried.count) +
                    (retried.count == 1 ? " retry (" : " retries (") + retried.status + ")");
  }
  if (retried.come_back && retried.come_back->count() > 0) {
    parts.push_back("the API said to come back in " + std::to_string(retried.come_back->count()) +
                    " s");
  }
  if (parts.empty()) return r;
  return WithNote(std::move(r), "[korvel: " + text::Join(parts, "; ") + "]");
}

mcp::ToolResult SuccessResult(const http::HttpResponse& resp) { return SuccessResult(resp, {}); }

mcp::ToolResult ApiErrorResult(const http::HttpResponse& resp) { return ApiErrorResult(resp, {}); }

bool IsJSON(std::string_view content_type) {
  return text::ToLower(content_type).find("json") != std::string::npos;
}

std::string PrettyJSON(std::string_view body) { return json::Pretty(body); }

}  // namespace korvel::results
