#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

// Reads one command's arguments by name from its JSON object. Unknown keys are ignored. Every
// failure throws CommandError with the command layer's exact text.
class ArgReader {
 public:
  ArgReader(std::string command, const nlohmann::json& args);

  std::string required_string(const char* key) const;
  // Absent or null gives nothing.
  std::optional<std::string> optional_string(const char* key) const;
  // Absent or null gives nothing.
  std::optional<bool> optional_bool(const char* key) const;
  // An array of strings; absent or null gives an empty list.
  std::vector<std::string> optional_string_list(const char* key) const;
  // Whether the key is present with a value other than null.
  bool has(const char* key) const;
  // A non-negative integer; absent or null gives `fallback`.
  std::size_t optional_count(const char* key, std::size_t fallback) const;
  // A JSON object, whatever its members.
  const nlohmann::json& required_object(const char* key) const;
  // A finite number.
  double required_number(const char* key) const;
  // An object whose every member is a string, in the members' order.
  std::vector<std::pair<std::string, std::string>> required_string_map(const char* key) const;

 private:
  const nlohmann::json& required(const char* key) const;
  const nlohmann::json* find(const char* key) const;
  [[noreturn]] void invalid(const char* key, const std::string& reason) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace quarn
