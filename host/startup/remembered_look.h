#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quarn {

struct PaneWidths {
  double tree = 0;
  double side = 0;
};

// What the remembered settings say about the window's look, read once before the window exists
// so that nothing is drawn otherwise first: the theme the menu shows and the page starts with,
// the zoom the view opens at, and the widths the page lays its panes out at.
struct RememberedLook {
  // "dark", "light" or "system"; any other value is left out.
  std::optional<std::string> theme;
  double zoom = 1;
  // Both widths as numbers (the page brings them within their bounds), or nothing.
  std::optional<PaneWidths> pane_widths;
};

// The look held by a settings object; members missing or not of their kind are left out.
RememberedLook look_of(const nlohmann::json& settings);

// The look in the settings file under `folder` (by default the user's settings folder): the
// defaults when there is no file or it cannot be read. The page reads the file again and reports
// what is wrong with it.
RememberedLook read_remembered_look(const std::string& folder);
RememberedLook read_remembered_look();

}  // namespace quarn
