#include "commands/response_headers.h"

#include <algorithm>
#include <cctype>

#include "commands/utf8.h"

namespace quarn {

namespace {

std::string_view trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

}  // namespace

void ResponseHeaders::add_line(std::string_view line) {
  if (line.rfind("HTTP/", 0) == 0) {
    fields_.clear();
    index_.clear();
    return;
  }
  if (trim(line).empty()) return;  // the blank line that ends a block
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded continuation belongs to the field before it.
    if (!fields_.empty()) {
      std::string& value = fields_.back().second;
      value += (value.empty() ? "" : " ") + to_valid_utf8(std::string(trim(line)));
    }
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;  // not a field; nothing to keep
  const std::string_view name = trim(line.substr(0, colon));
  if (name.empty()) return;  // a field needs a name; the page would get an empty key
  add_field(lower(name), trim(line.substr(colon + 1)));
}

void ResponseHeaders::add_field(std::string name, std::string_view value) {
  std::string text = to_valid_utf8(std::string(value));
  name = to_valid_utf8(name);
  auto [position, added] = index_.try_emplace(name, fields_.size());
  if (added) {
    fields_.emplace_back(std::move(name), std::move(text));
  } else {
    fields_[position->second].second += ", " + text;
  }
}

}  // namespace quarn
