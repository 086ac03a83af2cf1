#pragma once

#include <git2.h>

#include <memory>
#include <string>

namespace quarn::git {

// Owning handles for libgit2 objects: each frees its object with the library's own function.
template <typename T, void (*Free)(T*)>
struct Release {
  void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Release<T, Free>>;

using Repository = Handle<git_repository, git_repository_free>;
using Object = Handle<git_object, git_object_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Tree = Handle<git_tree, git_tree_free>;
using Reference = Handle<git_reference, git_reference_free>;
using Diff = Handle<git_diff, git_diff_free>;
using Patch = Handle<git_patch, git_patch_free>;
using Odb = Handle<git_odb, git_odb_free>;

// Starts the library once per process; every entry point into it calls this first.
void ensure_initialised();

// Throws CommandError with libgit2's description of the last failure when `status` is an
// error code.
void check(int status);

// libgit2's description of the last failure on this thread.
std::string last_error_text();

// An object id as 40 hexadecimal digits.
std::string hex(const git_oid& id);

}  // namespace quarn::git
