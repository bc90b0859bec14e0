#include "dispatcher/form_body.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>

#include "util/percent.h"
#include "util/value_text.h"

namespace korvel::dispatcher {
namespace {

namespace bj = boost::json;

std::string ScalarText(const bj::value& v) { return v.is_null() ? "" : ValueText(v); }

void AppendPair(std::string& out, const std::string& escaped_name, std::string_view value) {
  if (!out.empty()) out += '&';
  out += escaped_name;
  out += '=';
  out += text::PercentEncode(value);
}

// v under the (escaped) name, objects and lists nested in bracket form.
void AppendBracketed(std::string& out, const std::string& name, const bj::value& v) {
  if (const bj::object* o = v.if_object()) {
    std::vector<const bj::key_value_pair*> members;
    for (const auto& m : *o) members.push_back(&m);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key() < b->key(); });
    for (const auto* m : members) {
      AppendBracketed(out, name + "[" + text::PercentEncode(m->key()) + "]", m->value());
    }
  } else if (const bj::array* a = v.if_array()) {
    for (size_t i = 0; i < a->size(); ++i) {
      AppendBracketed(out, name + "[" + std::to_string(i) + "]", (*a)[i]);
    }
  } else {
    AppendPair(out, name, ScalarText(v));
  }
}

// The texts a list's elements (with no name) or an object's names and
// values stand for, for the styles that flatten them into one level.
std::vector<std::pair<std::optional<std::string>, std::string>> Members(const bj::value& v) {
  std::vector<std::pair<std::optional<std::string>, std::string>> out;
  if (const bj::array* a = v.if_array()) {
    for (const auto& e : *a) out.emplace_back(std::nullopt, ScalarText(e));
  } else {
    for (const auto& m : v.get_object())
      out.emplace_back(std::string(m.key()), ScalarText(m.value()));
    std::sort(out.begin(), out.end());
  }
  return out;
}

// What joins the elements of a list in style, escaped.
std::string_view Separator(std::string_view style) {
  if (style == "spaceDelimited") return "%20";
  if (style == "pipeDelimited") return "%7C";
  if (style == "tabDelimited") return "%09";
  return ",";
}

void AppendStyled(std::string& out, const std::string& name, const bj::value& v,
                  const specloader::FieldEncoding& e) {
  // Both arms are views: a "form" literal beside a std::string would make the
  // result a temporary string that the view outlives.
  std::string_view style = e.style.empty() ? std::string_view("form") : std::string_view(e.style);
  bool explode = e.explode.value_or(style == "form");
  if (style == "form" && explode) {
    for (const auto& [key, text] : Members(v)) {
      AppendPair(out, key ? text::PercentEncode(*key) : name, text);
    }
    return;
  }
  const std::string_view sep = Separator(style);
  if (!out.empty()) out += '&';
  out += name + "=";
  bool first = true;
  for (const auto& [key, text] : Members(v)) {
    if (!first) out += sep;
    first = false;
    if (key) out += text::PercentEncode(*key) + ",";
    out += text::PercentEncode(text);
  }
}

// Whether a field is written in its encoding entry's style: the entry names
// a style other than deepObject (or at least explode), and the value is a
// list or object of scalars. Deeper values keep the bracket form.
bool Styled(const specloader::FieldEncoding* e, const bj::value& v) {
  if (!e || e->style == "deepObject" || (e->style.empty() && !e->explode)) return false;
  if (!v.is_array() && !v.is_object()) return false;
  const auto nested = [](const bj::value& m) { return m.is_array() || m.is_object(); };
  if (const bj::array* a = v.if_array()) return std::none_of(a->begin(), a->end(), nested);
  const bj::object& o = v.get_object();
  return std::none_of(o.begin(), o.end(), [&](const auto& m) { return nested(m.value()); });
}

std::string NewBoundary() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(rng()));
  return std::string("korvel-form-") + hex;
}

// A field name inside a quoted header parameter: quotes and line breaks
// percent-encoded, as browsers send them.
std::string QuotedName(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

// One part of a multipart body.
struct Part {
  std::string_view name;
  bool file = false;
  std::string text;
};

// The part's header fields and the blank line after them.
std::string PartHead(const Part& p) {
  std::string name = QuotedName(p.name);
  if (!p.file) return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
  return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

}  // namespace

std::string EncodeForm(const BodyFields& fields, const FieldEncodings& encoding) {
  std::string out;
  for (const auto* f : fields) {
    auto it = encoding.find(f->key());
    const specloader::FieldEncoding* e = it == encoding.end() ? nullptr : &it->second;
    std::string name = text::PercentEncode(f->key());
    if (Styled(e, f->value())) {
      AppendStyled(out, name, f->value(), *e);
    } else {
      AppendBracketed(out, name, f->value());
    }
  }
  return out;
}

MultipartBody EncodeMultipart(const BodyFields& fields,
                              const std::set<std::string, std::less<>>& file_fields) {
  std::vector<Part> parts;
  for (const auto* f : fields) {
    bool file = file_fields.contains(f->key());
    if (const bj::array* list = f->value().if_array(); list && file) {
      for (const auto& e : *list) parts.push_back({f->key(), true, ScalarText(e)});
    } else {
      parts.push_back({f->key(), file, ScalarText(f->value())});
    }
  }
  std::string boundary;
  do {
    boundary = NewBoundary();
  } while (std::any_of(parts.begin(), parts.end(),
                       [&](const Part& p) { return p.text.find(boundary) != std::string::npos; }));
  MultipartBody out{"multipart/form-data; boundary=" + boundary, ""};
  for (const Part& p : parts) out.body += "--" + boundary + "\r\n" + PartHead(p) + p.text + "\r\n";
  out.body += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace korvel::dispatcher
