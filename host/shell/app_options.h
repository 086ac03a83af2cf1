#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn {

// What the command line asks of the application, after its own flags are taken out.
struct AppOptions {
  bool automation = false;                // --automation: allow WebDriver control
  std::optional<std::string> dev_url;     // --dev-url URL: load the UI from a development server
  std::optional<std::string> folder;      // folder to open at start, made absolute
  std::vector<std::string> toolkit_args;  // the program name and everything left for GTK
};

// Throws std::runtime_error with a one-line description on a malformed command line.
AppOptions parse_app_options(int argc, char** argv);

}  // namespace quarn
