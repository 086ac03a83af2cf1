#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/tree_scan.h"

namespace quarn {

// Result texts written directly instead of through a JSON document: a tree of 8000 entries or a
// 4 MiB file costs several times the work that produced it when built and dumped as a document.
// The bytes are exactly those of nlohmann's dump without ensure_ascii: '"', '\\' and control
// characters escaped (\b \f \n \r \t, otherwise \u00xx), "/" and everything from 0x7F up copied.
// Every text must be valid UTF-8; the commands guarantee it (names and paths are repaired, file
// text is checked).

// Appends `text` to `out` as a JSON string.
void append_json_string(std::string& out, std::string_view text);

std::string json_string(std::string_view text);

// The entries as a JSON array of objects with the members "path", "name", "dir", "isFile".
std::string tree_json(const std::vector<TreeEntry>& entries);

}  // namespace quarn
