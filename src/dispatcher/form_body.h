// Request bodies in the two form formats: URL-encoded fields with nested
// objects and lists in bracket form (metadata[key]=v, items[0][price]=p), and
// multipart/form-data with one text part per field.
#pragma once

#include <boost/json.hpp>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "specloader/request_body.h"

namespace korvel::dispatcher {

// The body's fields: argument members, each name at most once, sorted by name.
using BodyFields = std::vector<const boost::json::key_value_pair*>;
using FieldEncodings = std::map<std::string, specloader::FieldEncoding, std::less<>>;

// The application/x-www-form-urlencoded text of fields. Names and values are
// percent-encoded, the structural brackets not. A text is written as is,
// null as the empty text, other values as ValueText writes them. A field
// with an encoding entry follows it: style "form" with explode (the default
// for "form") repeats the name per list element and writes an object's
// members as fields of their own; without explode it joins the elements
// (and an object's names and values) by ",", "spaceDelimited" by a space,
// "pipeDelimited" by "|", "tabDelimited" (Swagger 2.0's "tsv") by a tab.
// Everything else is in bracket form.
std::string EncodeForm(const BodyFields& fields, const FieldEncodings& encoding);

struct MultipartBody {
  std::string content_type;  // multipart/form-data; boundary=...
  std::string body;
};

// A multipart/form-data body with one part per field, in order: a text is
// the part's content as is (a file field's content included; nothing is
// read from disk), null is empty, a list is one part per element, an
// object is its compact JSON text as application/json, and other values
// are written by ValueText. A field named in file_fields is sent as a file
// named like the field, of type application/octet-stream. A field's
// encoding entry with a contentType gives its parts that type instead. The
// boundary occurs in no value.
MultipartBody EncodeMultipart(const BodyFields& fields,
                              const std::set<std::string, std::less<>>& file_fields = {},
                              const FieldEncodings& encoding = {});

}  // namespace korvel::dispatcher
