#pragma once

#include <string>
#include <string_view>

namespace quarn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Returns `bytes` as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD,
// the same substitution a browser's decoder makes.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace quarn
