/*
 * Turns the JSON lines that ripgrep prints into match records and writes those records as JSON for
 * the page. `rg_message_kind` sorts a line by cheap text tests, so that only a match line needs
 * the full parse in `parse_rg_match`. That parse converts byte offsets in the raw line to UTF-16
 * positions and then cuts long lines. No state is kept between lines.
 */
#include "commands/rg_json.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "commands/json_text.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Each character adds six bits, and a byte is taken out once eight are waiting. For "aGk=", 26 and
// 6 give 1670 in 12 bits, so 1670 >> 4 = 104 ('h') comes out and 4 bits stay for the next round.
// Bits that overflow off the top have already been written out.
std::string decode_base64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;  // padding
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// rg writes text that is valid UTF-8 as {"text": …} and anything else as {"bytes": base64}.
std::string raw_bytes(const Json& data) {
  if (const auto text = data.find("text"); text != data.end()) return text->get<std::string>();
  if (const auto bytes = data.find("bytes"); bytes != data.end()) {
    return decode_base64(bytes->get<std::string>());
  }
  return {};
}

std::string relative_path(std::string path) {
  if (starts_with(path, "./")) path.erase(0, 2);
  return to_valid_utf8(path);
}

std::string_view without_line_ending(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Turns ascending byte offsets into UTF-16 offsets in one pass over the line.
class UnitCounter {
 public:
  explicit UnitCounter(std::string_view bytes) : bytes_(bytes) {}
  // Offsets must ascend: one below the current position is raised to it, and one past the end,
  // such as a match that takes in the removed line ending, stops at the end. In "é=x" the x has
  // byte offset 3 and unit offset 2.
  std::size_t at(std::size_t offset) {
    offset = std::clamp(offset, byte_, bytes_.size());
    units_ += utf16_length(bytes_.substr(byte_, offset - byte_));
    byte_ = offset;
    return units_;
  }

 private:
  std::string_view bytes_;
  std::size_t byte_ = 0;
  std::size_t units_ = 0;
};

}  // namespace

RgMessage rg_message_kind(std::string_view line) {
  if (starts_with(line, R"({"type":"match")")) return RgMessage::kMatch;
  if (starts_with(line, R"({"type":"begin")")) return RgMessage::kBegin;
  // Looked for anywhere in the line, so `type` need not come first. Text inside a JSON string
  // cannot match, as its quotes are escaped.
  if (line.find(R"("type":"summary")") != std::string_view::npos) return RgMessage::kSummary;
  return RgMessage::kOther;
}

std::optional<SearchMatch> parse_rg_match(std::string_view line) {
  const Json message = Json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  try {
    const Json& data = message.at("data");
    SearchMatch match;
    match.path = relative_path(raw_bytes(data.at("path")));
    match.line = data.at("line_number").get<std::size_t>();
    const std::string bytes = raw_bytes(data.at("lines"));
    const std::string_view content = without_line_ending(bytes);
    UnitCounter units(content);
    for (const Json& sub : data.at("submatches")) {
      const std::size_t start = units.at(sub.at("start").get<std::size_t>());
      const std::size_t end = units.at(sub.at("end").get<std::size_t>());
      match.ranges.emplace_back(start, end);
    }
    // Taken before the cut below: a match that starts at unit 1500 has column 1501 even though its
    // range is then dropped.
    match.column = match.ranges.empty() ? 1 : match.ranges.front().first + 1;
    match.text = to_valid_utf8(content);
    if (utf16_length(match.text) > kMatchTextUnits) {
      match.text.resize(utf8_prefix_within_units(match.text, kMatchTextUnits));
      // Measured again because the prefix may hold fewer units than the limit. With a cut of 1000,
      // [990, 1010) shrinks to [990, 1000) and [1000, 1005) goes.
      const std::size_t cut = utf16_length(match.text);
      std::erase_if(match.ranges, [cut](const auto& range) { return range.first >= cut; });
      for (auto& range : match.ranges) range.second = std::min(range.second, cut);
    }
    return match;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

void append_match_json(std::string& out, const SearchMatch& match) {
  out += R"({"path":)";
  append_json_string(out, match.path);
  out += R"(,"line":)";
  out += std::to_string(match.line);
  out += R"(,"column":)";
  out += std::to_string(match.column);
  out += R"(,"text":)";
  append_json_string(out, match.text);
  out += R"(,"ranges":[)";
  for (std::size_t i = 0; i < match.ranges.size(); ++i) {
    if (i > 0) out += ',';
    out += '[';
    out += std::to_string(match.ranges[i].first);
    out += ',';
    out += std::to_string(match.ranges[i].second);
    out += ']';
  }
  out += "]}";
}

}  // namespace quarn
