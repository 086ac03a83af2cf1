#include "commands/file_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "commands/command_error.h"
#include "commands/file_replacement.h"
#include "commands/os_error.h"
#include "commands/path_safety.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

constexpr size_t kMaxReadBytes = 4194304;
constexpr const char* kLiveLog = ".quarn/review/live.jsonl";
constexpr const char* kReviewJson = ".quarn/review/review.json";

void require_root(const std::string& root) {
  if (root.empty()) throw CommandError("no project root open");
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

// Only regular files are read or appended to: a named pipe, socket, device or folder is refused
// at once. Judged from the entry (not following a link) before opening and again from the
// opened descriptor, in case the entry changed in between.
void require_regular(const struct stat& info, const std::string& rel) {
  if (!S_ISREG(info.st_mode)) throw_not_regular(rel);
}

void require_regular(int fd, const std::string& rel) {
  struct stat info;
  if (::fstat(fd, &info) != 0) throw_os_error(errno);
  require_regular(info, rel);
}

// A path holding a NUL is refused before any other check: the system calls would see less.
void require_no_nul(const std::string& rel) {
  if (rel.find('\0') != std::string::npos) safe_join("", rel);
}

// Appends are serialised within the process so that a failed one can be cut back off the end
// of the log without cutting into another's line.
std::mutex g_append_mutex;

}  // namespace

std::string read_file(const std::string& root, const std::string& rel_path) {
  require_root(root);
  BeneathPath target = resolve_beneath(root, rel_path, PathUse::kRead);
  const char* name = target.name.empty() ? "." : target.name.c_str();
  // The size is judged before the file is opened, so an oversized file is refused as such even
  // when it could not be read.
  struct stat info;
  if (::fstatat(target.dir.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) throw_os_error(errno);
  require_regular(info, rel_path);
  if (static_cast<unsigned long long>(info.st_size) > kMaxReadBytes) throw_too_large();
  // O_NONBLOCK so that an entry swapped for a named pipe cannot stall the read.
  UniqueFd fd(::openat(target.dir.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) throw_os_error(errno);
  require_regular(fd.get(), rel_path);
  std::string bytes = read_at_most(fd.get(), static_cast<size_t>(info.st_size), kMaxReadBytes + 1);
  // The file grew after it was measured.
  if (bytes.size() > kMaxReadBytes) throw_too_large();
  if (!is_valid_utf8(bytes)) throw CommandError("not a UTF-8 text file");
  return bytes;
}

void write_file(const std::string& root, const std::string& rel_path, const std::string& contents) {
  require_root(root);
  require_no_nul(rel_path);
  std::string lower = rel_path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() < 3 || lower.compare(lower.size() - 3, 3, ".md") != 0) {
    throw CommandError("only .md (plan) files may be written");
  }
  FileReplacement replacement(root, rel_path);
  replacement.write(contents);
  replacement.commit();
}

BundleWriteResult write_bundle(const std::string& root,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  require_root(root);
  for (const auto& member : files) require_no_nul(member.first);
  // Every member is written under its temporary name first; only when all are written are they
  // renamed into place, so the bundle's files never disagree after a failure.
  std::vector<std::unique_ptr<FileReplacement>> written;
  written.reserve(files.size());
  for (const auto& [rel, text] : files) {
    written.push_back(std::make_unique<FileReplacement>(root, rel));
    written.back()->write(text);
  }
  for (auto& replacement : written) replacement->commit();
  BundleWriteResult result;
  result.written = static_cast<int>(files.size());
  result.dir = root + "/.quarn-review";
  return result;
}

std::string set_aside_review(const std::string& root, const std::string& stamp) {
  require_root(root);
  const bool stamp_ok =
      !stamp.empty() && stamp.front() != '.' && std::all_of(stamp.begin(), stamp.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
      });
  if (!stamp_ok) throw CommandError("invalid set-aside stamp " + stamp);
  const std::string moved_name = "review.unreadable-" + stamp + ".json";
  BeneathPath from = resolve_beneath(root, kReviewJson, PathUse::kWrite);
  struct stat info;
  if (::fstatat(from.dir.get(), from.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    throw_os_error(errno);
  }
  require_regular(info, kReviewJson);
  // A hard link then an unlink: the new name is never put over an existing file, and the
  // text is under one name or the other at every moment.
  if (::linkat(from.dir.get(), from.name.c_str(), from.dir.get(), moved_name.c_str(), 0) != 0) {
    throw_os_error(errno);
  }
  if (::unlinkat(from.dir.get(), from.name.c_str(), 0) != 0) throw_os_error(errno);
  return ".quarn/review/" + moved_name;
}

void append_live(const std::string& root, const std::string& line) {
  require_root(root);
  BeneathPath target = resolve_beneath(root, kLiveLog, PathUse::kWrite);
  struct stat info;
  if (::fstatat(target.dir.get(), target.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    require_regular(info, kLiveLog);
  }
  // O_NONBLOCK: a named pipe put in the log's place fails to open instead of waiting for a reader.
  UniqueFd fd(::openat(target.dir.get(), target.name.c_str(),
                       O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (!fd.valid()) {
    if (errno == ENXIO) throw_not_regular(kLiveLog);
    throw_os_error(errno);
  }
  std::lock_guard<std::mutex> lock(g_append_mutex);
  if (::fstat(fd.get(), &info) != 0) throw_os_error(errno);
  require_regular(info, kLiveLog);
  // A whole line or nothing: a short or failed write (a full disk) is cut back off, so the next
  // line never joins a torn one.
  try {
    write_all(fd.get(), line + "\n");
  } catch (const CommandError&) {
    if (::ftruncate(fd.get(), info.st_size) != 0) {
      throw CommandError("cannot remove a partly written line from " + std::string(kLiveLog) +
                         ": " + os_error_text(errno));
    }
    throw;
  }
  if (::close(fd.release()) != 0) throw_os_error(errno);
}

}  // namespace quarn
