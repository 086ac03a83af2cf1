/*
 * Replaces a file by building its successor in the same folder and renaming it over the old one.
 * The constructor resolves the target, clears out stale temporaries and opens a fresh one; `write`
 * fills, flushes and closes it; `commit` renames it. Call them in that order and once each, since
 * `write` gives up the descriptor and `commit` installs whatever the temporary then holds. Names
 * are looked up relative to the folder descriptor in `target_`, and `committed_` tells the
 * destructor whether a temporary is left to remove.
 */
#include "commands/file_replacement.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <string_view>

#include "commands/command_error.h"
#include "commands/os_error.h"

namespace quarn {

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempDigits = 12;
constexpr time_t kStaleAfterSeconds = 3600;

std::string temporary_name(const std::string& name) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string suffix;
  for (std::size_t i = 0; i < kTempDigits; ++i) suffix += kDigits[random() % 16];
  return "." + name + "." + suffix + std::string(kTempSuffix);
}

// True for names `temporary_name` makes: ".{name}.{12 hex digits}.tmp".
bool is_temporary_name(std::string_view name) {
  const std::size_t tail = 1 + kTempDigits + kTempSuffix.size();
  // The 2 is the leading dot plus at least one character of name. `tail` is 1 + 12 + 4 = 17, so
  // the shortest match has 19 characters, such as ".a.0123456789ab.tmp".
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return false;
  const std::string_view digits = name.substr(name.size() - tail + 1, kTempDigits);
  if (name[name.size() - tail] != '.') return false;
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes this viewer's temporaries older than an hour from the folder; a folder that cannot
// be listed is left as it is (the write that follows reports its own failure).
void remove_stale_temporaries(int dir) {
  // `closedir` will close the descriptor it was given, so the listing gets one of its own and the
  // caller's `dir` stays open.
  int listing_fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  std::unique_ptr<DIR, DirCloser> listing(::fdopendir(listing_fd));
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_temporary_name(entry->d_name)) continue;
    struct stat info;
    if (::fstatat(dir, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || now - info.st_mtime < kStaleAfterSeconds) continue;
    ::unlinkat(dir, entry->d_name, 0);
  }
}

}  // namespace

void throw_not_regular(const std::string& rel) {
  throw CommandError(rel + " is not a regular file");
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

FileReplacement::FileReplacement(const std::string& root, const std::string& rel)
    : target_(resolve_beneath(root, rel, PathUse::kWrite)) {
  if (target_.name.empty()) throw_not_regular(rel);
  const int dir = target_.dir.get();
  const char* name = target_.name.c_str();

  struct stat existing;
  const bool exists = ::fstatat(dir, name, &existing, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && !S_ISREG(existing.st_mode)) throw_not_regular(rel);
  // A file the user may not write stays protected, as an in-place write would have left it.
  if (exists && ::faccessat(dir, name, W_OK, AT_EACCESS) != 0) throw_os_error(errno);

  remove_stale_temporaries(dir);
  for (int attempt = 0; attempt < 16 && !fd_.valid(); ++attempt) {
    std::string candidate = temporary_name(target_.name);
    // O_EXCL makes a name already in use fail with EEXIST, which leads to another random name, up
    // to 16 in all; other errors end the attempt at once.
    fd_.reset(::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd_.valid()) {
      temp_ = std::move(candidate);
    } else if (errno != EEXIST) {
      throw_os_error(errno);
    }
  }
  if (!fd_.valid()) throw_os_error(EEXIST);
  // The mask drops the file type bits, so 0100755 becomes 0755. Unlike the 0666 at creation, this
  // mode is not trimmed by the umask.
  if (exists && ::fchmod(fd_.get(), existing.st_mode & 07777) != 0) throw_os_error(errno);
}

FileReplacement::~FileReplacement() {
  if (!committed_ && !temp_.empty()) ::unlinkat(target_.dir.get(), temp_.c_str(), 0);
}

void FileReplacement::write(const std::string& contents) {
  write_all(fd_.get(), contents);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd_.get()) != 0) throw_os_error(errno);
  // Released first, so that `fd_` does not close the same number again, even when `close` reports
  // an error.
  if (::close(fd_.release()) != 0) throw_os_error(errno);
}

void FileReplacement::commit() {
  const int dir = target_.dir.get();
  if (::renameat(dir, temp_.c_str(), dir, target_.name.c_str()) != 0) throw_os_error(errno);
  committed_ = true;
}

}  // namespace quarn
