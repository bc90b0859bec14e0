/*
 * Picks, for every operation of a loaded document, the media type its request body is sent with,
 * and records the wire format that follows from it. ChooseBodies resolves each operation's body
 * reference through ResolveBody, asks ChooseMediaType for the lowest-ranked sendable entry, and
 * maps that entry's rank to a format with FormatOf. Rank is the one ordering that both the choice
 * and the format come from. For multipart bodies it also collects which top-level properties hold
 * files, following schema references one level through Deref.
 */
#include "specloader/body_choice.h"

#include "util/text.h"

namespace korvel::specloader {
namespace {

constexpr std::string_view kRequestBodyRefPrefix = "#/components/requestBodies/";

// The media type without parameters, white space trimmed, in lower case.
std::string Essence(std::string_view media_type) {
  return text::AsciiLower(text::TrimSpace(media_type.substr(0, media_type.find(';'))));
}

// Lower is preferred: exact JSON, JSON with parameters, a JSON merge patch,
// other JSON, a wildcard, form, multipart, text, then any other (binary).
int Rank(std::string_view media_type) {
  std::string e = Essence(media_type);
  // Both keys fold to the same essence, but "application/json" gets 0 and "application/json;
  // charset=utf-8" or "Application/JSON" gets 1, so the plain key wins a tie.
  if (e == "application/json") return media_type == "application/json" ? 0 : 1;
  if (e == "application/merge-patch+json") return 2;
  if (e.starts_with("application/") && e.ends_with("+json")) return 3;
  if (e == "*/*" || e == "application/*") return 4;
  if (e == "application/x-www-form-urlencoded") return 5;
  if (e == "multipart/form-data") return 6;
  if (e.starts_with("text/") || e == "application/xml" || e.ends_with("+xml") ||
      e == "application/yaml" || e == "application/x-yaml") {
    return 7;
  }
  // A type without a subtype ("", "image") names nothing that can be sent.
  if (e.find('/') == std::string::npos || e.ends_with("/")) return -1;
  return 8;
}

// node, or the component schema its "$ref" names (one level).
const boost::json::value* Deref(const boost::json::value* node, const Document& doc) {
  constexpr std::string_view kSchemaRefPrefix = "#/components/schemas/";
  const boost::json::object* o = node ? node->if_object() : nullptr;
  const boost::json::value* ref = o ? o->if_contains("$ref") : nullptr;
  // A node that is not a reference into the component schemas is returned as it is. A reference to
  // an unknown schema gives null, which the callers treat as no schema.
  if (!ref || !ref->is_string() || !ref->get_string().starts_with(kSchemaRefPrefix)) return node;
  auto it = doc.schemas.find(std::string(ref->get_string()).substr(kSchemaRefPrefix.size()));
  return it == doc.schemas.end() ? nullptr : it->second;
}

bool IsFileSchema(const boost::json::value* node, const Document& doc) {
  node = Deref(node, doc);
  const boost::json::object* o = node ? node->if_object() : nullptr;
  if (!o) return false;
  // An array counts as a file when its items do, so a list of binary parts is a file field; each
  // nested level is dereferenced again.
  if (const boost::json::value* items = o->if_contains("items")) return IsFileSchema(items, doc);
  const boost::json::value* format = o->if_contains("format");
  return format && (*format == "binary" || *format == "base64");
}

// The names of the properties of schema that are files.
std::set<std::string, std::less<>> FileFields(const boost::json::value* schema,
                                              const Document& doc) {
  std::set<std::string, std::less<>> out;
  schema = Deref(schema, doc);
  const boost::json::object* o = schema ? schema->if_object() : nullptr;
  const boost::json::value* props = o ? o->if_contains("properties") : nullptr;
  if (!props || !props->is_object()) return out;
  for (const auto& [name, prop] : props->get_object()) {
    if (IsFileSchema(&prop, doc)) out.emplace(name);
  }
  return out;
}

}  // namespace

std::optional<BodyFormat> FormatOf(std::string_view media_type) {
  const int rank = Rank(media_type);
  if (rank < 0) return std::nullopt;
  // Ranks 0 to 4 map to JSON, the wildcards included.
  if (rank <= 4) return BodyFormat::kJSON;
  if (rank == 5) return BodyFormat::kForm;
  if (rank == 6) return BodyFormat::kMultipart;
  return rank == 7 ? BodyFormat::kText : BodyFormat::kBinary;
}

const MediaTypeObject* ChooseMediaType(const RequestBodyObject& body) {
  const MediaTypeObject* best = nullptr;
  // This is only read once best is set, so its starting value never decides anything.
  int best_rank = 0;
  for (const MediaTypeObject& media : body.content) {
    int rank = Rank(media.type);
    // A strict comparison keeps the first entry of equal rank, so the document's order breaks
    // ties.
    if (rank >= 0 && (!best || rank < best_rank)) {
      best = &media;
      best_rank = rank;
    }
  }
  return best;
}

const RequestBodyObject& ResolveBody(const RequestBodyObject& body, const RequestBodyTable& table) {
  if (!body.ref.starts_with(kRequestBodyRefPrefix)) return body;
  auto it = table.find(std::string_view(body.ref).substr(kRequestBodyRefPrefix.size()));
  // A name missing from the table falls back to body itself rather than failing.
  return it == table.end() ? body : it->second;
}

void ChooseBodies(Document& doc) {
  for (auto& [path, item] : doc.paths) {
    for (auto& op : item.ops) {
      if (!op) continue;
      const RequestBodyObject& body = ResolveBody(op->request_body, doc.request_bodies);
      const MediaTypeObject* media = ChooseMediaType(body);
      // An operation with no sendable media type keeps its body fields as they were.
      if (!media) continue;
      op->json_body = media->schema;
      // ChooseMediaType returns only entries whose rank is at least 0, and FormatOf yields nullopt
      // only for negative ranks, so this optional always holds a value.
      op->body.format = *FormatOf(media->type);
      op->body.media_type = media->type;
      op->body.required = body.required;
      // A JSON body leaves encoding untouched.
      if (op->body.format != BodyFormat::kJSON) op->body.encoding = media->encoding;
      if (op->body.format == BodyFormat::kMultipart) {
        // File fields are gathered only for multipart bodies, from the chosen media type's schema.
        op->body.file_fields = FileFields(media->schema, doc);
      }
      op->body_required = body.required;
    }
  }
}

}  // namespace korvel::specloader
