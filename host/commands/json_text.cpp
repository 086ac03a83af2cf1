/*
 * Builds JSON text by appending to a single output string. tree_json writes the punctuation and
 * member names itself and sends each entry text through append_json_string, which copies unescaped
 * stretches whole and hands the other bytes to append_escape.
 */
#include "commands/json_text.h"

namespace quarn {

namespace {

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out.append("\\\"");
      return;
    case '\\':
      out.append("\\\\");
      return;
    case '\b':
      out.append("\\b");
      return;
    case '\f':
      out.append("\\f");
      return;
    case '\n':
      out.append("\\n");
      return;
    case '\r':
      out.append("\\r");
      return;
    case '\t':
      out.append("\\t");
      return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

// Room for an entry whose texts need no escaping: its three texts, the member names and the
// punctuation around them.
constexpr std::size_t kEntryOverhead = sizeof R"({"path":"","name":"","dir":"","isFile":false},)";

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would otherwise compare as negative and be
    // escaped as control characters.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run_start, i - run_start));
    append_escape(out, c);
    run_start = i + 1;
  }
  // The tail after the last escape; when the text ends in one, run_start equals its size and
  // substr yields an empty view.
  out.append(text.substr(run_start));
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string tree_json(const std::vector<TreeEntry>& entries) {
  // Starts with the two brackets. Escapes and the optional members are not counted, so the string
  // may still grow past this.
  std::size_t estimate = 2;
  for (const TreeEntry& entry : entries) {
    estimate += entry.path.size() + entry.name.size() + entry.dir.size() + kEntryOverhead;
  }
  std::string out;
  out.reserve(estimate);
  out.push_back('[');
  for (const TreeEntry& entry : entries) {
    // Only the opening bracket is present before the first entry.
    if (out.size() > 1) out.push_back(',');
    out.append(R"({"path":)");
    append_json_string(out, entry.path);
    out.append(R"(,"name":)");
    append_json_string(out, entry.name);
    out.append(R"(,"dir":)");
    append_json_string(out, entry.dir);
    out.append(entry.is_file ? R"(,"isFile":true)" : R"(,"isFile":false)");
    // Written only when false, so a missing "utf8" means true.
    if (!entry.utf8) out.append(R"(,"utf8":false)");
    if (!entry.note.empty()) {
      out.append(R"(,"note":)");
      append_json_string(out, entry.note);
    }
    if (entry.cut) out.append(R"(,"cut":true)");
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace quarn
