#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarn {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Returns `bytes` as valid UTF-8: each maximal ill-formed subsequence becomes one U+FFFD,
// the same substitution a browser's decoder makes.
std::string to_valid_utf8(std::string_view bytes);

// How many UTF-16 code units the page counts in `bytes` once it is made valid as above: two for
// a character beyond U+FFFF, one for any other character and for each replaced sequence.
std::size_t utf16_length(std::string_view bytes);

// The longest prefix of `bytes` that holds at most `units` UTF-16 code units without splitting a
// character, as a byte count.
std::size_t utf8_prefix_within_units(std::string_view bytes, std::size_t units);

}  // namespace quarn
