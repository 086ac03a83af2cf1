// Quarn Code Viewer: reads the command line and hands over to the desktop shell.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "shell/application.h"
#include "startup/command_line.h"

int main(int argc, char** argv) {
  quarn::CommandLine command_line;
  try {
    command_line = quarn::parse_command_line({argv + (argc > 0 ? 1 : 0), argv + argc});
  } catch (const std::exception& error) {  // the current folder is gone, for one
    std::fprintf(stderr, "error while running quarn-code-viewer: %s\n", error.what());
    return EXIT_FAILURE;
  }
  if (const auto* early = std::get_if<quarn::EarlyExit>(&command_line)) {
    std::fputs(early->text.c_str(), early->status == 0 ? stdout : stderr);
    return early->status;
  }
  return quarn::run_application(std::move(std::get<quarn::AppOptions>(command_line)));
}
