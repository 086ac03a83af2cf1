#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

// More changed paths than this since one cursor are answered as an overflow.
inline constexpr std::size_t kListedPathsCap = 1000;

// What changed under a watched root since the cursor a caller gave. `paths` are relative to the
// root, "/"-separated, sorted and without repeats; `overflow` means too many changes to list, or
// a cursor the journal does not know: the caller rereads everything. `repository` means the git
// repository holding the root changed its state (a commit, a checkout, a stage, a reset): what
// differs from the base may have changed even where no path did.
struct ChangeBatch {
  std::string cursor;
  std::vector<std::string> paths;
  bool overflow = false;
  bool repository = false;
};

// {"cursor": ..., "paths": [...], "overflow": ...}, with "repository": true when it is
std::string change_batch_json(const ChangeBatch& batch);

// The change history of one watched root: a generation counter with a bounded list of the paths
// recorded at each generation. A cursor is "{name}.{generation}"; the name is unique to the
// journal, so a cursor from an earlier watch of the same root is never taken for a current one.
class ChangeJournal {
 public:
  explicit ChangeJournal(std::size_t history_cap = 4 * kListedPathsCap);

  std::string cursor() const;
  // One batch of changes as one new generation; more paths than the cap count as an overflow.
  // `repository`: the repository's state changed too (or alone, with no paths).
  void record(std::vector<std::string> paths, bool repository = false);
  // Changes that cannot be listed: every cursor given so far now answers with an overflow.
  void overflow();
  // What changed since `cursor`, or nothing when nothing has. An unknown cursor (also one whose
  // history was dropped) gives an overflow with the current cursor.
  std::optional<ChangeBatch> since(std::string_view cursor) const;

 private:
  struct Entry {
    std::uint64_t generation;
    std::string path;
  };

  std::optional<std::uint64_t> generation_of(std::string_view cursor) const;
  void trim();

  std::string name_;
  std::size_t history_cap_;
  std::uint64_t generation_ = 0;
  // Every change after this generation is still in `entries_`.
  std::uint64_t floor_ = 0;
  // The last generation at which the repository's state changed.
  std::uint64_t repository_generation_ = 0;
  std::deque<Entry> entries_;
};

}  // namespace quarn
