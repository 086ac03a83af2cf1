#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quarn {

// The settings the app remembers between runs (recent projects, service addresses per project,
// pane widths, zoom, theme) live in one small JSON file, settings.json, in the user's
// configuration folder. The file is the UI's record; the host only keeps it whole: it is
// replaced atomically, and a file that does not hold a JSON object is never overwritten
// without first being kept beside itself.

// The largest settings file read or written.
inline constexpr std::size_t kMaxSettingsBytes = 1024 * 1024;

// "$XDG_CONFIG_HOME/quarn-code-viewer" when that variable holds an absolute path, else
// "$HOME/.config/quarn-code-viewer". Throws CommandError "no configuration folder: neither
// XDG_CONFIG_HOME nor HOME is set" when neither gives one.
std::string settings_folder();

// The file's JSON object, or nothing when there is no file. Throws CommandError naming the
// file: "cannot read {path}: {os error}", "{path} is larger than 1048576 bytes", "{path} is not
// UTF-8 text", "{path} is not valid JSON: {reason}", "{path} does not hold a JSON object".
std::optional<nlohmann::json> read_settings_file(const std::string& folder);

// What a write did: the file written, and where an unreadable file that stood in its place was
// kept ("settings.unreadable-{UTC stamp}.json" beside it), if one did.
struct SettingsWritten {
  std::string path;
  std::optional<std::string> kept_as;
};

// Replaces the file with `settings` (an object), creating the folder when needed: written to a
// temporary file in the same folder, flushed, renamed over the file, and the folder flushed.
// Writes are serialised. Throws CommandError: "settings must be a JSON object", "settings larger
// than 1048576 bytes", "cannot create {folder}: {os error}", "cannot write {path}: {os error}",
// "cannot keep the unreadable {path}: {os error}".
SettingsWritten write_settings_file(const std::string& folder, const nlohmann::json& settings);

}  // namespace quarn
