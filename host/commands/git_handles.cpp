/*
 * Starts libgit2, turns its failure codes into CommandError and prints object ids.
 */
#include "commands/git_handles.h"

#include <mutex>

#include "commands/command_error.h"

namespace quarn::git {

void ensure_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

std::string last_error_text() {
  const git_error* error = git_error_last();
  return error != nullptr && error->message != nullptr ? error->message : "unknown git error";
}

void check(int status) {
  // Zero and positive results both pass, as libgit2 keeps negative values for errors.
  if (status < 0) throw CommandError(last_error_text());
}

std::string hex(const git_oid& id) {
  // The extra byte holds the terminator.
  char text[GIT_OID_HEXSZ + 1] = {};
  git_oid_tostr(text, sizeof text, &id);
  return text;
}

}  // namespace quarn::git
