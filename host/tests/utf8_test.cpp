#include "commands/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The validator and the repair agree: a text is valid exactly when repairing leaves it unchanged.
TEST(Utf8, ReplacesEachMaximalIllFormedSequenceOnceAndJudgesValidityAlike) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xFF", fffd},
      {"a\xC3", "a" + fffd},                 // truncated at the end
      {"\xE2\x82z", fffd + "z"},             // truncated three-byte sequence is one U+FFFD
      {"\xC0\xAF", fffd + fffd},             // overlong lead bytes are never valid
      {"\xED\xA0\x80", fffd + fffd + fffd},  // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\x80x", fffd + "x"},                            // stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quarn::to_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(quarn::is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
  EXPECT_TRUE(quarn::is_valid_utf8(""));
  EXPECT_FALSE(quarn::is_valid_utf8("\xEF\xBF"));  // truncated U+FFFD is not U+FFFD
}

}  // namespace
