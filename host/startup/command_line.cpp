/*
 * Turns the argument list into either the start options or an early exit with its status and text.
 * parse_command_line walks the arguments once, left to right, and returns at the first help,
 * version or error it meets, so later arguments go unread. Folders pass through absolute_folder,
 * and errors through usage_error, which appends the full usage.
 */
#include "startup/command_line.h"

#include <filesystem>
#include <string_view>

#include "startup/app_identity.h"
#include "startup/content_policy.h"

namespace quarn {

namespace {

constexpr std::string_view kDevUrlOption = "--dev-url";

// Absolute and without "." or ".." segments or a trailing "/", as the folder is named in the
// UI; symbolic links are kept as given.
std::string absolute_folder(const std::string& path) {
  std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  // lexically_normal keeps a trailing slash, which shows as an empty file name: "/srv/shop/" is
  // cut to its parent path "/srv/shop". The root "/" looks the same but has to stay, hence the
  // last test.
  if (!absolute.has_filename() && absolute.has_parent_path() && absolute != absolute.root_path()) {
    absolute = absolute.parent_path();
  }
  return absolute.string();
}

EarlyExit usage_error(const std::string& problem) {
  return {kExitUsage, std::string(kExecutableName) + ": " + problem + "\n" + usage_text()};
}

}  // namespace

std::string usage_text() {
  return std::string("Usage: ") + kExecutableName +
         " [OPTION]... [FOLDER]\n"
         "Review the source of a Quarn project without changing it.\n"
         "FOLDER is opened at start, as if chosen with \"Open folder...\".\n"
         "\n"
         "Options:\n"
         "      --dev-url URL  load the interface from a development server at URL,\n"
         "                     not from the files built into the program\n"
         "      --automation   let a WebDriver session control the window (for tests)\n"
         "  -h, --help         show this help and exit\n"
         "      --version      show the name and version and exit\n"
         "      --             take what follows as the folder, even if it starts with -\n"
         "\n"
         "Environment:\n"
         "  QUARN_MCP_URL  the development server (default http://127.0.0.1:7145)\n"
         "  QUARN_RAG_URL  the retrieval service (default " +
         kDefaultRagUrl +
         ")\n"
         "\n"
         "Exit status: 0 once the window is closed, 1 when the application cannot start,\n" +
         std::to_string(kExitUsage) + " when the command line is malformed.\n";
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  AppOptions options;
  bool only_folders = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A lone "-" counts as a folder name, as does anything after "--". An empty argument is no
    // option either and is refused below.
    const bool option = !only_folders && arg.starts_with("-") && arg != "-";
    if (!option) {
      if (arg.empty()) return usage_error("the folder name is empty");
      if (options.folder) {
        return usage_error("only one folder can be opened, got a second: " + args[i]);
      }
      options.folder = absolute_folder(args[i]);
    } else if (arg == "--") {
      only_folders = true;
    } else if (arg == "-h" || arg == "--help") {
      return EarlyExit{0, usage_text()};
    } else if (arg == "--version") {
      return EarlyExit{0, std::string(kExecutableName) + " " + kVersion + "\n"};
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == kDevUrlOption || arg.starts_with(std::string(kDevUrlOption) + "=")) {
      // "--dev-url" has 9 characters, so a longer match carries "=" and its value starts at index
      // 10. "--dev-url=" gives an empty value, refused below.
      const bool inline_value = arg.size() > kDevUrlOption.size();
      if (!inline_value && i + 1 >= args.size()) return usage_error("--dev-url needs a URL");
      // The separate form takes the next argument whatever it starts with, and ++i keeps the loop
      // from reading it again as an option or folder. A repeated --dev-url replaces the earlier
      // value.
      std::string url =
          inline_value ? std::string(arg.substr(kDevUrlOption.size() + 1)) : args[++i];
      if (url.empty()) return usage_error("--dev-url needs a URL");
      options.dev_url = std::move(url);
    } else {
      return usage_error("unknown option " + args[i]);
    }
  }
  return options;
}

}  // namespace quarn
