// The validator and the repair agree on every input, and a repaired text is always valid.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "commands/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string repaired = quarn::to_valid_utf8(bytes);
  if (!quarn::is_valid_utf8(repaired)) std::abort();
  if (quarn::is_valid_utf8(bytes) != (repaired == bytes)) std::abort();
  return 0;
}
