/*
 * Reduces the settings JSON to the few values the window needs at start. Each of the three is
 * checked by itself, so a bad zoom does not cost the theme. The reading functions turn exceptions
 * into defaults, so start-up goes on without a usable file.
 */
#include "startup/remembered_look.h"

#include <array>
#include <exception>

#include "commands/settings_file.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

constexpr std::array<const char*, 3> kThemes = {"dark", "light", "system"};
constexpr double kMinZoom = 0.3, kMaxZoom = 3;

// Points into `object`, so the result is valid only while that object lives unchanged.
const Json* member(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> theme_of(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  for (const char* theme : kThemes) {
    if (value->get_ref<const std::string&>() == theme) return theme;
  }
  return std::nullopt;
}

std::optional<PaneWidths> widths_of(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  const Json* tree = member(*value, "tree");
  const Json* side = member(*value, "side");
  // Both or neither: {"tree": 200} without "side" gives nothing.
  if (!tree || !side || !tree->is_number() || !side->is_number()) return std::nullopt;
  return PaneWidths{tree->get<double>(), side->get<double>()};
}

}  // namespace

RememberedLook look_of(const Json& settings) {
  RememberedLook look;
  if (!settings.is_object()) return look;
  look.theme = theme_of(member(settings, "theme"));
  if (const Json* zoom = member(settings, "zoom"); zoom && zoom->is_number()) {
    const double level = zoom->get<double>();
    // Out of range means the default, not the nearest bound: 5 gives 1, not 3, while 0.3 and 3
    // themselves are kept.
    if (level >= kMinZoom && level <= kMaxZoom) look.zoom = level;
  }
  look.pane_widths = widths_of(member(settings, "paneWidths"));
  return look;
}

RememberedLook read_remembered_look(const std::string& folder) {
  try {
    const std::optional<Json> settings = read_settings_file(folder);
    return settings ? look_of(*settings) : RememberedLook{};
  } catch (const std::exception&) {
    return {};  // Nothing to show but the defaults: the page reports the file's problem
  }
}

RememberedLook read_remembered_look() {
  try {
    // The inner call handles its own failures; this catch is for settings_folder().
    return read_remembered_look(settings_folder());
  } catch (const std::exception&) {
    return {};  // No configuration folder: the page reports that too
  }
}

}  // namespace quarn
