/*
 * Sorts the arguments in one pass into the application's own flags, a single folder and a
 * remainder for GTK. A bare "--" ends flag parsing, after which even "-x" counts as the folder.
 */
#include "shell/app_options.h"

#include <glib.h>

#include <stdexcept>
#include <string_view>

namespace quarn {

namespace {

// Resolves against the current folder and removes "." and ".." by text alone; symbolic links stay
// and the path need not exist.
std::string absolute_path(const std::string& path) {
  gchar* absolute = g_canonicalize_filename(path.c_str(), nullptr);
  std::string result = absolute;
  g_free(absolute);
  return result;
}

}  // namespace

AppOptions parse_app_options(int argc, char** argv) {
  AppOptions options;
  options.toolkit_args.emplace_back(argc > 0 ? argv[0] : "quarn-code-viewer");
  bool only_positional = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!only_positional && arg == "--") {
      only_positional = true;
    } else if (!only_positional && arg == "--automation") {
      options.automation = true;
    } else if (!only_positional && arg == "--dev-url") {
      if (i + 1 >= argc) throw std::runtime_error("--dev-url needs a URL");
      options.dev_url = argv[++i];
    } else if (!only_positional && arg.starts_with("--dev-url=")) {
      options.dev_url = std::string(arg.substr(10));
    } else if (!only_positional && arg.starts_with("-") && arg != "-") {
      options.toolkit_args.emplace_back(arg);
    } else if (!options.folder) {
      options.folder = absolute_path(std::string(arg));
    } else {
      throw std::runtime_error("unexpected argument " + std::string(arg));
    }
  }
  return options;
}

}  // namespace quarn
