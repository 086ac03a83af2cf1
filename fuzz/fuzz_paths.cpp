// Both path-resolution routes, fed any relative path, never name anything outside the project:
// a small project beside an "outside" folder, with links that stay inside and links that leave.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/command_error.h"
#include "commands/path_safety.h"

namespace {

std::string make_corpus() {
  std::string base = (std::filesystem::temp_directory_path() / "quarn-fuzz-XXXXXX").string();
  if (::mkdtemp(base.data()) == nullptr) std::abort();
  const std::string root = base + "/project";
  std::filesystem::create_directories(root + "/src");
  std::filesystem::create_directories(base + "/outside");
  std::ofstream(root + "/src/app.py") << "x";
  std::ofstream(base + "/outside/secret.txt") << "s";
  ::symlink("../outside", (root + "/out").c_str());
  ::symlink("src", (root + "/in").c_str());
  ::symlink("/", (root + "/slash").c_str());
  ::symlink("loop", (root + "/loop").c_str());
  return root;
}

const std::string& root() {
  static const std::string path = make_corpus();
  return path;
}

// The resolved folder lies beneath the root (its device and inode appear on the way up).
void check_beneath(const quarn::BeneathPath& at) {
  struct stat root_info, here;
  if (::stat(root().c_str(), &root_info) != 0) std::abort();
  int dir = ::openat(at.dir.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; depth < 64 && dir >= 0; ++depth) {
    if (::fstat(dir, &here) != 0) break;
    if (here.st_dev == root_info.st_dev && here.st_ino == root_info.st_ino) {
      ::close(dir);
      return;
    }
    int parent = ::openat(dir, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    dir = parent;
  }
  std::abort();  // climbed to "/" without passing the root: the path escaped
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rel(reinterpret_cast<const char*>(data) + 1, size - 1);
  quarn::set_beneath_resolution(data[0] & 1 ? quarn::BeneathResolution::kWalkOnly
                                            : quarn::BeneathResolution::kKernelWhereAvailable);
  try {
    check_beneath(quarn::resolve_beneath(root(), rel, quarn::PathUse::kRead));
  } catch (const quarn::CommandError&) {
  }
  return 0;
}
