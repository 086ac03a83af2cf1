/*
 * Answers the project's state as one JSON text built from a single diff. `git_status_json` opens
 * the repository, resolves HEAD and the base, and runs the diff. `changed_files` then turns the
 * deltas that count as changes into records, with `count_lines` building a patch for each that is
 * small enough, and `file_json` shapes them. Git paths and reference names are raw bytes, so they
 * pass through `to_valid_utf8` before they enter the JSON.
 */
#include "commands/git_status.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "commands/git_delta.h"
#include "commands/git_project.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

using Json = nlohmann::ordered_json;

struct ChangedFile {
  std::string path;
  std::string status;
  std::optional<std::string> old_path;
  // Json rather than a number, so that null can mean "not counted" as distinct from 0.
  Json added;
  Json removed;
  bool binary = false;
};

// Line counts of one change, left null when a side is over the viewing limit.
void count_lines(git_repository* repo, git_diff* diff, size_t index, ChangedFile& file) {
  const git_diff_delta* delta = git_diff_get_delta(diff, index);
  // Tested before the patch is built, so an oversized file is not loaded; both counts keep the
  // null they were created with.
  if (larger_side(repo, *delta) > kMaxDiffSideBytes) return;
  git_patch* raw = nullptr;
  git::check(git_patch_from_diff(&raw, diff, index));
  git::Patch patch(raw);
  // The binary flag is read from the patch's delta, as libgit2 settles it only once the contents
  // are loaded. A null patch gives counts of 0 and is not marked binary.
  if (patch == nullptr || (git_patch_get_delta(patch.get())->flags & GIT_DIFF_FLAG_BINARY)) {
    file.binary = patch != nullptr;
    file.added = 0;
    file.removed = 0;
    return;
  }
  size_t additions = 0;
  size_t deletions = 0;
  git::check(git_patch_line_stats(nullptr, &additions, &deletions, patch.get()));
  file.added = additions;
  file.removed = deletions;
}

std::vector<ChangedFile> changed_files(const ProjectRepository& project, git_diff* diff) {
  std::vector<ChangedFile> files;
  const size_t count = git_diff_num_deltas(diff);
  for (size_t i = 0; i < count; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    std::optional<std::string> status = delta_status(delta->status);
    if (!status) continue;
    const bool gone = delta->status == GIT_DELTA_DELETED;
    std::optional<std::string> path =
        project_relative(project, gone ? delta->old_file.path : delta->new_file.path);
    // Needed when `project_diff` could not narrow its walk and the diff covers the whole
    // repository.
    if (!path) continue;
    ChangedFile file{to_valid_utf8(*path), *status, std::nullopt, nullptr, nullptr, false};
    if (delta->status == GIT_DELTA_RENAMED) {
      // With the prefix "a[1]/", a move from "lib/x.c" to "a[1]/x.c" has no old path the project
      // could name, so "x.c" is reported as added without an "oldPath".
      if (auto old_path = project_relative(project, delta->old_file.path)) {
        file.old_path = to_valid_utf8(*old_path);
      } else {
        file.status = "added";  // moved in from beyond the project
      }
    }
    count_lines(project.repo.get(), diff, i, file);
    files.push_back(std::move(file));
  }
  // Sorted by the bytes of the repaired path, so "B" comes before "a".
  std::sort(files.begin(), files.end(),
            [](const ChangedFile& a, const ChangedFile& b) { return a.path < b.path; });
  return files;
}

Json file_json(const ChangedFile& file) {
  Json out = {{"path", file.path}, {"status", file.status}};
  if (file.old_path) out["oldPath"] = *file.old_path;
  out["added"] = file.added;
  out["removed"] = file.removed;
  if (file.binary) out["binary"] = true;
  return out;
}

// The local branches, then the tags, each in name order: the bases a reviewer may pick.
Json pickable_refs(git_repository* repo) {
  std::vector<std::string> branches;
  git_branch_iterator* raw = nullptr;
  git::check(git_branch_iterator_new(&raw, repo, GIT_BRANCH_LOCAL));
  std::unique_ptr<git_branch_iterator, void (*)(git_branch_iterator*)> iterator(
      raw, git_branch_iterator_free);
  git_reference* ref = nullptr;
  git_branch_t type;
  while (git_branch_next(&ref, &type, iterator.get()) == 0) {
    git::Reference owned(ref);
    // The shorthand points into the reference, so it is copied before `owned` frees it at the end
    // of the round.
    branches.push_back(git_reference_shorthand(owned.get()));
  }
  std::sort(branches.begin(), branches.end());
  git_strarray tags = {nullptr, 0};
  git::check(git_tag_list(&tags, repo));
  // The names are copied out because `git_strarray_dispose` frees the originals.
  std::vector<std::string> tag_names(tags.strings, tags.strings + tags.count);
  git_strarray_dispose(&tags);
  std::sort(tag_names.begin(), tag_names.end());
  Json refs = Json::array();
  for (const auto* names : {&branches, &tag_names})
    for (const std::string& name : *names) refs.push_back(to_valid_utf8(name));
  return refs;
}

Json nullable(const std::string& text) { return text.empty() ? Json(nullptr) : Json(text); }

}  // namespace

std::string git_status_json(const std::string& root, const std::string& base) {
  std::optional<ProjectRepository> project = open_project_repository(root);
  // Returned before `base` is resolved, so a bad base raises no error in a folder without a
  // repository.
  if (!project) return R"({"repo":false})";
  git_repository* repo = project->repo.get();
  const HeadState head = head_state(repo);
  const Comparison comparison = resolve_comparison(repo, base);
  git::Diff diff = project_diff(*project, comparison);
  Json files = Json::array();
  for (const ChangedFile& file : changed_files(*project, diff.get()))
    files.push_back(file_json(file));
  Json out = {
      {"repo", true},
      {"head",
       {{"branch", head.branch ? Json(to_valid_utf8(*head.branch)) : Json(nullptr)},
        {"commit", nullable(head.commit)}}},
      {"base", {{"ref", to_valid_utf8(comparison.ref)}, {"commit", nullable(comparison.commit)}}},
      {"files", std::move(files)},
      {"refs", pickable_refs(repo)},
  };
  // Compact output; the replace handler substitutes any invalid UTF-8 instead of throwing.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace quarn
