#include "commands/os_error.h"

#include <string.h>

#include "commands/command_error.h"

namespace quarn {

namespace {

// GNU strerror_r returns a pointer that may or may not be `buffer`; the XSI variant returns
// an int. Overloads pick whichever this libc provides.
[[maybe_unused]] const char* pick_message(const char* gnu_result, const char*) {
  return gnu_result;
}
[[maybe_unused]] const char* pick_message(int xsi_result, const char* buffer) {
  return xsi_result == 0 ? buffer : "Unknown error";
}

}  // namespace

std::string os_error_text(int code) {
  char buffer[256] = {};
  const char* description = pick_message(strerror_r(code, buffer, sizeof buffer), buffer);
  std::string text(description);
  text.append(" (os error ").append(std::to_string(code)).append(")");
  return text;
}

void throw_os_error(int code) { throw CommandError(os_error_text(code)); }

}  // namespace quarn
