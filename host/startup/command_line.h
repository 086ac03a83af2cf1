#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarn {

// What the command line asks of the application.
struct AppOptions {
  bool automation = false;             // --automation: allow WebDriver control
  std::optional<std::string> dev_url;  // --dev-url URL: load the UI from a development server
  std::optional<std::string> folder;   // folder to open at start, made absolute; may not exist
};

// The exit status of a malformed command line.
inline constexpr int kExitUsage = 2;

// The program ends before any window: `text` goes to standard output when `status` is 0
// (--help, --version), to standard error otherwise (a one-line error, then the usage).
struct EarlyExit {
  int status = 0;
  std::string text;
};

using CommandLine = std::variant<AppOptions, EarlyExit>;

// Reads the arguments after the program name. A relative folder is made absolute against the
// current folder. Touches no display, so --help and --version work without one.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The --help text: the options, the folder argument and the environment variables.
std::string usage_text();

}  // namespace quarn
