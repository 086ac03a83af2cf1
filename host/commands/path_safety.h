#pragma once

#include <string>

namespace quarn {

// Textual check and join: refuses absolute paths and ".." segments with
// "unsafe path component in {rel}"; otherwise root + "/" (unless root is empty or ends in "/")
// + rel unchanged. Throws CommandError.
std::string safe_join(const std::string& root, const std::string& rel);

}  // namespace quarn
