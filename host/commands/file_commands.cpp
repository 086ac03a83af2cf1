#include "commands/file_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "commands/command_error.h"
#include "commands/os_error.h"
#include "commands/path_safety.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

constexpr size_t kMaxReadBytes = 4194304;
constexpr const char* kLiveLog = ".quarn/review/live.jsonl";

void require_root(const std::string& root) {
  if (root.empty()) throw CommandError("no project root open");
}

void write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    done += static_cast<size_t>(n);
  }
}

[[noreturn]] void throw_too_large() { throw CommandError("file too large to view (>4 MB)"); }

// Reads until the end of the file or `limit` bytes, starting with room for `expected` bytes
// (the measured size) so that a small file costs no more than its own size.
std::string read_at_most(int fd, size_t expected, size_t limit) {
  std::string bytes(std::min(expected + 1, limit), '\0');
  size_t used = 0;
  while (true) {
    if (used == bytes.size()) {
      if (used == limit) break;
      bytes.resize(std::min(std::max<size_t>(used * 2, 4096), limit));
    }
    ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  bytes.resize(used);
  return bytes;
}

std::string temporary_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += kDigits[random() % 16];
  return "." + name + "." + suffix + ".tmp";
}

// A temporary file in the target's folder; removed again unless committed.
class PendingReplacement {
 public:
  PendingReplacement(int dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~PendingReplacement() {
    if (!committed_ && !temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
  }

  UniqueFd create(mode_t mode) {
    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string candidate = temporary_name(name_);
      UniqueFd fd(::openat(dir_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (fd.valid()) {
        temp_ = candidate;
        return fd;
      }
      if (errno != EEXIST) throw_os_error(errno);
    }
    throw_os_error(EEXIST);
  }

  void commit() {
    if (::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) throw_os_error(errno);
    committed_ = true;
  }

 private:
  int dir_;
  std::string name_;
  std::string temp_;
  bool committed_ = false;
};

// Replaces `rel` beneath the root with `contents` so that a failure at any point leaves the old
// file (or no file) in place, never a truncated one.
void replace_file(const std::string& root, const std::string& rel, const std::string& contents) {
  BeneathPath target = resolve_beneath(root, rel, true);
  if (target.name.empty()) throw_os_error(EISDIR);
  int dir = target.dir.get();

  struct stat existing;
  bool exists = ::fstatat(dir, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(existing.st_mode)) throw_os_error(EISDIR);
  // A file the user may not write stays protected, as an in-place write would have left it.
  if (exists && ::faccessat(dir, target.name.c_str(), W_OK, AT_EACCESS) != 0) {
    throw_os_error(errno);
  }

  PendingReplacement replacement(dir, target.name);
  UniqueFd fd = replacement.create(0666);
  if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) throw_os_error(errno);
  write_all(fd.get(), contents);
  if (::fsync(fd.get()) != 0) throw_os_error(errno);
  if (::close(fd.release()) != 0) throw_os_error(errno);
  replacement.commit();
}

}  // namespace

std::string read_file(const std::string& root, const std::string& rel_path) {
  require_root(root);
  BeneathPath target = resolve_beneath(root, rel_path, false);
  const char* name = target.name.empty() ? "." : target.name.c_str();
  // The size is judged before the file is opened, so an oversized file is refused as such even
  // when it could not be read.
  struct stat info;
  if (::fstatat(target.dir.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(errno);
  if (static_cast<unsigned long long>(info.st_size) > kMaxReadBytes) throw_too_large();
  // O_NONBLOCK so that a named pipe in the project cannot stall the read.
  UniqueFd fd(::openat(target.dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw_os_error(errno);
  std::string bytes = read_at_most(fd.get(), static_cast<size_t>(info.st_size), kMaxReadBytes + 1);
  // The file grew after it was measured.
  if (bytes.size() > kMaxReadBytes) throw_too_large();
  if (!is_valid_utf8(bytes)) throw CommandError("not a UTF-8 text file");
  return bytes;
}

void write_file(const std::string& root, const std::string& rel_path, const std::string& contents) {
  require_root(root);
  std::string lower = rel_path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".md") != 0) {
    throw CommandError("only .md (plan) files may be written");
  }
  replace_file(root, rel_path, contents);
}

BundleWriteResult write_bundle(const std::string& root,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  require_root(root);
  for (const auto& [rel, text] : files) replace_file(root, rel, text);
  BundleWriteResult result;
  result.written = static_cast<int>(files.size());
  result.dir = root + "/.quarn-review";
  return result;
}

void append_live(const std::string& root, const std::string& line) {
  require_root(root);
  BeneathPath target = resolve_beneath(root, kLiveLog, true);
  UniqueFd fd(::openat(target.dir.get(), target.name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd.valid()) throw_os_error(errno);
  // One write per line: with O_APPEND the kernel places it whole at the end of the file.
  write_all(fd.get(), line + "\n");
  if (::close(fd.release()) != 0) throw_os_error(errno);
}

}  // namespace quarn
