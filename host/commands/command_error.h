#pragma once

#include <stdexcept>
#include <string>

namespace quarn {

// A command's one failure text. It reaches the page as the bare rejection reason, so `what()`
// is exactly the message the user sees after "{context}: ".
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarn
