#pragma once

#include <string>
#include <string_view>

namespace quarn {

// Returns `bytes` as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD,
// the same substitution a browser's decoder makes.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace quarn
