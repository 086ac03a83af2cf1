#pragma once

#include <string>

namespace quarn {

// `git_diff`: one project file's changes against `base` (as `git_status` compares), as JSON:
//   {"hunks":[{"oldStart","oldLines","newStart","newLines",
//              "lines":[{"kind":"context"|"add"|"del","oldLine"?,"newLine"?,"text"}]}],
//    "binary":false}
// A file without changes answers no hunks; a binary file answers no hunks and "binary":true.
// The root rules and reading limits of `read_file` apply: "unsafe path component in {path}",
// "file too large to view (>4 MB)" (either side), "not a UTF-8 text file". A folder in no
// repository fails with "not a git repository". Throws CommandError.
std::string git_diff_json(const std::string& root, const std::string& rel_path,
                          const std::string& base);

}  // namespace quarn
