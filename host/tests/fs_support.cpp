/*
 * Creates real files, folders and symbolic links for tests and reads their state back. A TempDir
 * owns a unique folder, the free functions fill and inspect paths inside it, and LinkCorpus
 * combines both into a ready-made tree. Checks here use ADD_FAILURE, which marks the test failed
 * but lets the helper carry on and return.
 */
#include "fs_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "commands/command_error.h"

namespace quarn::test {

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so the pattern needs a writable buffer.
  std::string pattern = (std::filesystem::temp_directory_path() / "quarn-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  // Canonical, so that absolute link targets built from it compare equal to resolved paths.
  path_ = std::filesystem::canonical(pattern).string();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Undo read-only folders left by a test so the removal can proceed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Both is_directory and chmod follow links, so without the symlink test a link's target
    // outside this folder would change mode. The chmod comes before the increment that opens the
    // folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string message_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const CommandError& error) {
    // Only CommandError is turned into text; other exceptions reach the caller.
    return error.what();
  }
  return "(no error)";
}

void write_text(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream text;
  // An empty file sets failbit on text, yet str() still gives "".
  text << in.rdbuf();
  return text.str();
}

bool exists(const std::string& path) {
  struct stat info;
  // lstat looks at the link itself, so a dangling or looping link counts as existing.
  return ::lstat(path.c_str(), &info) == 0;
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

void make_link(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) ADD_FAILURE() << "symlink failed: " << link;
}

mode_t permission_bits(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ADD_FAILURE() << "stat failed: " << path;
  // Drops the file type bits: 0100644 becomes 0644.
  return info.st_mode & 07777;
}

}  // namespace quarn::test

namespace quarn::test {

// tmp is declared first, so it exists before these paths are built from it.
LinkCorpus::LinkCorpus() : root(tmp / "project"), outside(tmp / "outside") {
  make_dirs(outside);
  write_text(outside + "/secret.txt", "secret");
  write_text(outside + "/bashrc.md", "keep me");
  make_dirs(root + "/src");
  make_dirs(root + "/docs");
  write_text(root + "/src/app.py", "print(1)\n");
  write_text(root + "/docs/real.md", "old plan");
  make_link("../outside/secret.txt", root + "/leak.txt");
  make_link(outside + "/secret.txt", root + "/leak_abs.txt");
  make_link("../outside", root + "/outlink");
  make_link(outside, root + "/outlink_abs");
  make_link("../outside/bashrc.md", root + "/review.md");
  // Leaves the project only at the second hop, through leak.txt.
  make_link("leak.txt", root + "/hop.txt");
  make_link("src/app.py", root + "/inside.txt");
  make_link(root + "/src/app.py", root + "/inside_abs.txt");
  make_link("src", root + "/srclink");
  make_link("../src", root + "/docs/back");
  make_link("docs/real.md", root + "/inplan.md");
  make_link("loop", root + "/loop");
}

}  // namespace quarn::test
