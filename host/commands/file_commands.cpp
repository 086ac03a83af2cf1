#include "commands/file_commands.h"

#include "commands/command_error.h"

namespace quarn {

std::string read_file(const std::string&, const std::string&) {
  throw CommandError("read_file is not implemented yet");
}

void write_file(const std::string&, const std::string&, const std::string&) {
  throw CommandError("write_file is not implemented yet");
}

BundleWriteResult write_bundle(const std::string&,
                               const std::vector<std::pair<std::string, std::string>>&) {
  throw CommandError("write_bundle is not implemented yet");
}

void append_live(const std::string&, const std::string&) {
  throw CommandError("append_live is not implemented yet");
}

}  // namespace quarn
