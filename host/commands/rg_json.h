#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarn {

// One matching line as the page receives it. Positions are in UTF-16 code units, as the page
// measures text: `column` is 1-based in the whole line, `ranges` are [start, end) within `text`.
struct SearchMatch {
  std::string path;  // relative to the root, "/"-separated
  std::size_t line = 0;
  std::size_t column = 0;
  std::string text;  // the line without its line ending, valid UTF-8, at most kMatchTextUnits
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};

// A line longer than this (minified code, data) is cut: the results list shows a line, not a file.
inline constexpr std::size_t kMatchTextUnits = 1000;

// What one line of ripgrep's JSON output announces.
enum class RgMessage { kBegin, kMatch, kSummary, kOther };
RgMessage rg_message_kind(std::string_view line);

// The match that a "match" line describes; nothing when the line is not one rg would write.
std::optional<SearchMatch> parse_rg_match(std::string_view line);

// The match as a JSON object with the members "path", "line", "column", "text", "ranges".
void append_match_json(std::string& out, const SearchMatch& match);

}  // namespace quarn
