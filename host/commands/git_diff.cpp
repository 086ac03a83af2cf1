#include "commands/git_diff.h"

#include <nlohmann/json.hpp>

#include "commands/command_error.h"
#include "commands/git_delta.h"
#include "commands/git_project.h"
#include "commands/path_safety.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

using Json = nlohmann::ordered_json;

// The same rules as for reading a file: the path is checked as text, and when it exists it must
// lie beneath the root once links are followed. A path that no longer exists is a deleted file,
// which the repository still holds.
void check_path(const std::string& root, const std::string& rel_path) {
  safe_join(root, rel_path);
  const std::string refusal = "unsafe path component in " + rel_path;
  try {
    resolve_beneath(root, rel_path, PathUse::kRead);
  } catch (const CommandError& error) {
    if (refusal == error.what()) throw;
  }
}

// The change of the file at `path` (relative to the repository): the one whose new side is
// there, or whose old side was there when the file is deleted.
std::optional<size_t> delta_of(git_diff* diff, const std::string& path) {
  const size_t count = git_diff_num_deltas(diff);
  for (size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    if (!delta_status(delta->status)) continue;
    const char* side =
        delta->status == GIT_DELTA_DELETED ? delta->old_file.path : delta->new_file.path;
    if (path == side) return i;
  }
  return std::nullopt;
}

const char* kind_of(char origin) {
  switch (origin) {
    case GIT_DIFF_LINE_ADDITION:
      return "add";
    case GIT_DIFF_LINE_DELETION:
      return "del";
    case GIT_DIFF_LINE_CONTEXT:
      return "context";
    default:
      return nullptr;  // the "no newline at end of file" notes
  }
}

// The line's text without its line ending (LF or CR LF).
std::string_view line_text(const git_diff_line& line) {
  std::string_view text(line.content, line.content_len);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

Json hunk_json(git_patch* patch, size_t index) {
  const git_diff_hunk* hunk = nullptr;
  size_t count = 0;
  git::check(git_patch_get_hunk(&hunk, &count, patch, index));
  Json lines = Json::array();
  for (size_t i = 0; i < count; ++i) {
    const git_diff_line* line = nullptr;
    git::check(git_patch_get_line_in_hunk(&line, patch, index, i));
    const char* kind = kind_of(line->origin);
    if (kind == nullptr) continue;
    std::string_view text = line_text(*line);
    if (!is_valid_utf8(text)) throw CommandError("not a UTF-8 text file");
    Json out = {{"kind", kind}};
    if (line->old_lineno > 0) out["oldLine"] = line->old_lineno;
    if (line->new_lineno > 0) out["newLine"] = line->new_lineno;
    out["text"] = text;
    lines.push_back(std::move(out));
  }
  return {{"oldStart", hunk->old_start},
          {"oldLines", hunk->old_lines},
          {"newStart", hunk->new_start},
          {"newLines", hunk->new_lines},
          {"lines", std::move(lines)}};
}

std::string answer(Json hunks, bool binary) {
  Json out = {{"hunks", std::move(hunks)}, {"binary", binary}};
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string git_diff_json(const std::string& root, const std::string& rel_path,
                          const std::string& base) {
  std::optional<ProjectRepository> project = open_project_repository(root);
  check_path(root, rel_path);
  if (!project) throw CommandError("not a git repository");
  git_repository* repo = project->repo.get();
  const Comparison comparison = resolve_comparison(repo, base);
  git::Diff diff = project_diff(*project, comparison);
  const std::optional<size_t> index = delta_of(diff.get(), project->prefix + rel_path);
  if (!index) return answer(Json::array(), false);
  if (larger_side(repo, *git_diff_get_delta(diff.get(), *index)) > kMaxDiffSideBytes) {
    throw CommandError("file too large to view (>4 MB)");
  }
  git_patch* raw = nullptr;
  git::check(git_patch_from_diff(&raw, diff.get(), *index));
  git::Patch patch(raw);
  if (patch == nullptr || (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY)) {
    return answer(Json::array(), true);
  }
  Json hunks = Json::array();
  const size_t count = git_patch_num_hunks(patch.get());
  for (size_t i = 0; i < count; ++i) hunks.push_back(hunk_json(patch.get(), i));
  return answer(std::move(hunks), false);
}

}  // namespace quarn
