#pragma once

#include "startup/app_version.h"

namespace quarn {

// The application as the desktop and the operating system see it.
inline constexpr const char* kAppId = "dev.quarn.CodeViewer";
inline constexpr const char* kProductName = "Quarn Code Viewer";
inline constexpr const char* kExecutableName = "quarn-code-viewer";
inline constexpr const char* kDescription =
    "Read-only reviewer and code commenter for Quarn codebases.";

}  // namespace quarn
