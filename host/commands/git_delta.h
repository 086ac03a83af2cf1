#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "commands/git_handles.h"

namespace quarn {

// What the viewer reads of either side of a change is bounded as `read_file` bounds a file.
constexpr std::uint64_t kMaxDiffSideBytes = 4194304;

// The larger of the two sides' sizes in bytes (the old side's from the object's header, without
// reading it).
std::uint64_t larger_side(git_repository* repo, const git_diff_delta& delta);

// The change's kind as the page names it, or nothing for a delta that is no change.
std::optional<std::string> delta_status(git_delta_t status);

}  // namespace quarn
