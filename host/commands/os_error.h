#pragma once

#include <string>

namespace quarn {

// "{description} (os error {code})", the form every file-system failure takes,
// e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);

// Throws CommandError with os_error_text(code).
[[noreturn]] void throw_os_error(int code);

}  // namespace quarn
