/*
 * Builds what one ripgrep run needs: its argument list and the ignore rules it reads from standard
 * input.
 */
#include "commands/search_options.h"

#include "commands/tree_scan.h"

namespace quarn {

std::vector<std::string> rg_arguments(const std::string& rg_path, const SearchOptions& options) {
  std::vector<std::string> argv = {
      rg_path,
      "--json",
      "--no-config",
      "--no-messages",
      "--hidden",
      "--no-ignore-parent",
      "--no-ignore-global",
      "--no-require-git",
      "--ignore-file",
      "/dev/stdin",
      "--max-filesize",
      "4194304",
  };
  if (!options.regex) argv.push_back("--fixed-strings");
  // Tests whether a choice was made, not what it is.
  if (!options.case_sensitive) {
    argv.push_back("--smart-case");
  } else {
    argv.push_back(*options.case_sensitive ? "--case-sensitive" : "--ignore-case");
  }
  if (options.whole_word) argv.push_back("--word-regexp");
  for (const std::string& glob : options.include) {
    argv.push_back("--glob");
    argv.push_back(glob);
  }
  // Excludes follow the includes because rg lets the later of two matching globs win.
  for (const std::string& glob : options.exclude) {
    argv.push_back("--glob");
    argv.push_back("!" + glob);
  }
  argv.push_back("--regexp");
  argv.push_back(options.query);
  argv.push_back("--");
  // An explicit path keeps rg from searching its standard input, which carries the ignore rules.
  argv.push_back(".");
  return argv;
}

std::string ignore_rules() {
  // The later rule wins, so `.quarn` comes back; the closing slash limits both rules to folders.
  std::string rules = ".*/\n!.quarn/\n";
  for (const char* name : kIgnoredDirs) {
    rules += name;
    rules += "/\n";
  }
  return rules;
}

}  // namespace quarn
