#include "commands/path_safety.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <string_view>
#include <vector>

#include "commands/command_error.h"
#include "commands/os_error.h"

namespace quarn {

namespace {

// The kernel's own limit on links followed while resolving one path.
constexpr int kMaxLinksFollowed = 40;

std::atomic<BeneathResolution> g_resolution{BeneathResolution::kKernelWhereAvailable};
std::atomic<bool> g_kernel_lacks_openat2{false};

// The path as it can be shown in a message: a control character (a NUL above all, which would
// end the message text) appears as its \u00XX escape.
std::string printable(const std::string& rel) {
  std::string out;
  for (char c : rel) {
    if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[(c >> 4) & 0xF];
    out += kHex[c & 0xF];
  }
  return out;
}

[[noreturn]] void refuse(const std::string& rel) {
  throw CommandError("unsafe path component in " + printable(rel));
}

[[noreturn]] void refuse_link(const std::string& rel) {
  throw CommandError(rel + " is a link; the viewer does not write through links");
}

bool has_control_character(const std::string& text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::vector<std::string> split_segments(std::string_view text) {
  std::vector<std::string> segments;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    segments.emplace_back(text.substr(start, slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

bool is_trivial(const std::string& segment) { return segment.empty() || segment == "."; }

// True when the path names a folder by its form: nothing but "" and "." segments after the last
// name, as in "docs/", "docs/." or ".".
bool names_folder(const std::string& rel) {
  std::vector<std::string> segments = split_segments(rel);
  return is_trivial(segments.back());
}

UniqueFd open_root(const std::string& root) {
  UniqueFd fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) throw_os_error(errno);
  return fd;
}

UniqueFd duplicate(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) throw_os_error(errno);
  return copy;
}

// Reads the target of `name` in `dir` when it is a symbolic link.
bool read_link(int dir, const std::string& name, std::string& target) {
  std::string buffer(PATH_MAX, '\0');
  ssize_t length = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
  if (length < 0) return false;
  buffer.resize(static_cast<size_t>(length));
  target = std::move(buffer);
  return true;
}

// Resolves a path one segment at a time. Each folder is opened with O_NOFOLLOW relative to the
// one before, so no link is ever followed by the kernel; links are read and their targets
// spliced into the remaining segments. `held` mirrors the folders entered below the root, so
// ".." pops one and a ".." with nothing to pop would leave the root.
class BeneathWalk {
 public:
  BeneathWalk(const std::string& root, const std::string& rel, PathUse use)
      : root_text_(root), rel_(rel), writing_(use == PathUse::kWrite), root_(open_root(root)) {}

  BeneathPath run() {
    std::vector<std::string> segments = split_segments(rel_);
    pending_.assign(segments.begin(), segments.end());
    bool folder_form = names_folder(rel_);
    while (!pending_.empty()) {
      std::string segment = std::move(pending_.front());
      pending_.pop_front();
      if (is_trivial(segment)) continue;
      if (segment == "..") {
        if (held_.empty()) refuse(rel_);
        held_.pop_back();
        continue;
      }
      std::string target;
      if (read_link(current(), segment, target)) {
        if (writing_) refuse_link(rel_);
        follow(target);
        continue;
      }
      if (is_last() && !folder_form) return BeneathPath{duplicate(current()), segment};
      enter(segment);
    }
    return BeneathPath{duplicate(current()), ""};
  }

 private:
  int current() const { return held_.empty() ? root_.get() : held_.back().get(); }

  bool is_last() const {
    for (const std::string& segment : pending_) {
      if (!is_trivial(segment)) return false;
    }
    return true;
  }

  void enter(const std::string& name) {
    UniqueFd next(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid() && errno == ENOENT && writing_) {
      if (::mkdirat(current(), name.c_str(), 0777) != 0 && errno != EEXIST) throw_os_error(errno);
      next.reset(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next.valid()) throw_os_error(errno);
    held_.push_back(std::move(next));
  }

  void follow(const std::string& target) {
    if (++links_followed_ > kMaxLinksFollowed) throw_os_error(ELOOP);
    const bool absolute = !target.empty() && target.front() == '/';
    std::vector<std::string> segments = split_segments(absolute ? beneath_root(target) : target);
    if (absolute) held_.clear();
    pending_.insert(pending_.begin(), segments.begin(), segments.end());
  }

  // An absolute link target as a path relative to the root ("" for the root itself). A target
  // that names neither the root nor anything beneath it is refused.
  std::string beneath_root(const std::string& target) const {
    const std::string root_real = real_root();
    if (target == root_real) return std::string();
    if (target.size() > root_real.size() && target[root_real.size()] == '/' &&
        target.compare(0, root_real.size(), root_real) == 0) {
      return target.substr(root_real.size() + 1);
    }
    refuse(rel_);
  }

  std::string real_root() const {
    char* resolved = ::realpath(root_text_.c_str(), nullptr);
    if (resolved == nullptr) throw_os_error(errno);
    std::string text(resolved);
    ::free(resolved);
    if (text == "/") text.clear();  // so that root + "/" + rest matches
    return text;
  }

  const std::string& root_text_;
  const std::string& rel_;
  const bool writing_;
  UniqueFd root_;
  std::vector<UniqueFd> held_;
  std::deque<std::string> pending_;
  int links_followed_ = 0;
};

// The common case in one system call: the kernel resolves the holding folder beneath the root
// and refuses any escape. Anything unusual (a missing folder to create, a link as the last
// segment, an escape to report, a kernel without openat2) is left to the walk, which decides.
bool try_kernel(const std::string& root, const std::string& rel, PathUse use, BeneathPath& out) {
#ifdef SYS_openat2
  if (g_resolution.load() != BeneathResolution::kKernelWhereAvailable) return false;
  if (g_kernel_lacks_openat2.load() || names_folder(rel)) return false;
  size_t slash = rel.rfind('/');
  std::string parent = slash == std::string::npos ? "." : rel.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);

  UniqueFd root_fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root_fd.valid()) return false;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  if (use == PathUse::kWrite) how.resolve |= RESOLVE_NO_SYMLINKS;
  long fd = ::syscall(SYS_openat2, root_fd.get(), parent.c_str(), &how, sizeof how);
  if (fd < 0) {
    if (errno == ENOSYS) g_kernel_lacks_openat2.store(true);
    return false;
  }
  UniqueFd dir(static_cast<int>(fd));
  struct stat info;
  if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return false;
  }
  out = BeneathPath{std::move(dir), name};
  return true;
#else
  (void)root;
  (void)rel;
  (void)use;
  (void)out;
  return false;
#endif
}

}  // namespace

std::string safe_join(const std::string& root, const std::string& rel) {
  if (!rel.empty() && rel.front() == '/') refuse(rel);
  if (rel.find('\0') != std::string::npos) refuse(rel);
  for (const std::string& segment : split_segments(rel)) {
    if (segment == "..") refuse(rel);
  }
  if (root.empty() || root.back() == '/') return root + rel;
  return root + "/" + rel;
}

void check_root_text(const std::string& root) {
  if (root.find('\0') != std::string::npos) refuse(root);
}

BeneathPath resolve_beneath(const std::string& root, const std::string& rel, PathUse use) {
  check_root_text(root);
  safe_join(root, rel);
  if (use == PathUse::kWrite && has_control_character(rel)) refuse(rel);
  BeneathPath resolved;
  if (try_kernel(root, rel, use, resolved)) return resolved;
  return BeneathWalk(root, rel, use).run();
}

void set_beneath_resolution(BeneathResolution resolution) { g_resolution.store(resolution); }

}  // namespace quarn
