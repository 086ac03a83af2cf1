#include "commands/path_safety.h"

#include "commands/command_error.h"

namespace quarn {

std::string safe_join(const std::string& root, const std::string& rel) {
  throw CommandError("unsafe path component in " + rel + " (not implemented yet)");
  (void)root;
}

}  // namespace quarn
