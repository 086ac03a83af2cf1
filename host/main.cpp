// Quarn Code Viewer: reads the command line and hands over to the desktop shell.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "shell/app_options.h"
#include "shell/application.h"

int main(int argc, char** argv) {
  quarn::AppOptions options;
  try {
    options = quarn::parse_app_options(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error while running quarn-code-viewer: %s\n", error.what());
    return EXIT_FAILURE;
  }
  return quarn::run_application(std::move(options));
}
