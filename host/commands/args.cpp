/*
 * Reads typed values out of a command's JSON arguments and turns a missing or mistyped one into a
 * CommandError naming the command and the key. Lookups go through find, on which required builds,
 * and type failures end in invalid, which throws. Optional readers treat null like an absent key,
 * while required ones let null through the lookup and then reject it by type.
 */
#include "commands/args.h"

#include <cmath>
#include <limits>

#include "commands/command_error.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

std::string invalid_type(const Json& value, const char* expected) {
  return std::string("invalid type: ") + value.type_name() + ", expected " + expected;
}

}  // namespace

ArgReader::ArgReader(std::string command, const Json& args)
    : command_(std::move(command)), args_(args) {}

// Arguments that are not an object hold no keys, so required readers report a missing key and
// optional ones fall back. The pointer leads into args_ and is good only while that value stays
// unchanged.
const Json* ArgReader::find(const char* key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

const Json& ArgReader::required(const char* key) const {
  const Json* value = find(key);
  if (!value) throw CommandError("command " + command_ + " missing required key " + key);
  return *value;
}

// Must never return: callers go on to use the value as if its type were proven, and optional_count
// has no return after its last call.
void ArgReader::invalid(const char* key, const std::string& reason) const {
  throw CommandError("invalid args `" + std::string(key) + "` for command `" + command_ +
                     "`: " + reason);
}

std::string ArgReader::required_string(const char* key) const {
  const Json& value = required(key);
  if (!value.is_string()) invalid(key, invalid_type(value, "a string"));
  return value.get<std::string>();
}

std::optional<std::string> ArgReader::optional_string(const char* key) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) invalid(key, invalid_type(*value, "a string"));
  return value->get<std::string>();
}

std::optional<bool> ArgReader::optional_bool(const char* key) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) invalid(key, invalid_type(*value, "a boolean"));
  return value->get<bool>();
}

// An absent key, null and an empty array all give an empty list, but a null inside the array is an
// error.
std::vector<std::string> ArgReader::optional_string_list(const char* key) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return {};
  if (!value->is_array()) invalid(key, invalid_type(*value, "a sequence of strings"));
  std::vector<std::string> items;
  for (const Json& item : *value) {
    if (!item.is_string()) invalid(key, invalid_type(item, "a string"));
    items.push_back(item.get<std::string>());
  }
  return items;
}

bool ArgReader::has(const char* key) const {
  const Json* value = find(key);
  return value && !value->is_null();
}

std::size_t ArgReader::optional_count(const char* key, std::size_t fallback) const {
  const Json* value = find(key);
  if (!value || value->is_null()) return fallback;
  // This test comes first because is_number_integer is also true for unsigned values; parsed input
  // such as -1 falls through to the error below.
  if (value->is_number_unsigned()) return value->get<std::size_t>();
  if (value->is_number_integer()) {
    invalid(key, "invalid value: integer `" + value->dump() + "`, expected a non-negative integer");
  }
  if (value->is_number_float()) {
    // JSON numbers beyond 64 bits arrive as floats; a whole one is still a count.
    const double number = value->get<double>();
    if (number >= 0 && std::floor(number) == number) {
      // The maximum of a 64-bit size_t rounds up to 2^64 as a double, and casting that back would
      // be undefined, hence >= and the clamp. So 3.0 gives 3, 1e30 gives the maximum and 2.5 is
      // refused.
      constexpr auto kMax = static_cast<double>(std::numeric_limits<std::size_t>::max());
      return number >= kMax ? std::numeric_limits<std::size_t>::max()
                            : static_cast<std::size_t>(number);
    }
    invalid(key, "invalid value: floating point `" + value->dump() +
                     "`, expected a non-negative integer");
  }
  invalid(key, invalid_type(*value, "a non-negative integer"));
}

const Json& ArgReader::required_object(const char* key) const {
  const Json& value = required(key);
  if (!value.is_object()) invalid(key, invalid_type(value, "a map"));
  return value;
}

// Integers are accepted too; beyond 2^53 they may lose precision as a double.
double ArgReader::required_number(const char* key) const {
  const Json& value = required(key);
  if (!value.is_number()) invalid(key, invalid_type(value, "a number"));
  return value.get<double>();
}

std::vector<std::pair<std::string, std::string>> ArgReader::required_string_map(
    const char* key) const {
  const Json& value = required(key);
  if (!value.is_object()) invalid(key, invalid_type(value, "a map of strings"));
  std::vector<std::pair<std::string, std::string>> members;
  members.reserve(value.size());
  // The JSON object keeps its keys sorted, so members come out ordered by name, not as sent.
  for (const auto& [name, member] : value.items()) {
    if (!member.is_string()) {
      invalid(key, invalid_type(member, "a string") + " for member `" + name + "`");
    }
    members.emplace_back(name, member.get<std::string>());
  }
  return members;
}

}  // namespace quarn
