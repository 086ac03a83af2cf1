#include "commands/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <string_view>

#include "commands/command_error.h"
#include "commands/os_error.h"
#include "commands/unique_fd.h"
#include "commands/utf8.h"

namespace quarn {

namespace {

using Json = nlohmann::json;

constexpr const char* kAppFolder = "quarn-code-viewer";
constexpr const char* kFileName = "settings.json";

// One write at a time: two writes racing would each rename their own whole file into place,
// but the keeping aside of an unreadable file must see the file the other left.
std::mutex g_write_mutex;

std::string file_path(const std::string& folder) { return folder + "/" + kFileName; }

// What is at the settings path: nothing, a JSON object, or something else (with why).
struct Loaded {
  enum State { kMissing, kObject, kUnreadable } state = kMissing;
  Json value;
  std::string problem;
};

Loaded unreadable(std::string problem) { return {Loaded::kUnreadable, Json(), std::move(problem)}; }

std::string parse_problem(const Json::parse_error& error) {
  // "[json.exception.parse_error.101] parse error at line 1, …": the bracketed tag says nothing
  // to a reader.
  std::string_view text = error.what();
  if (const std::size_t tag_end = text.find("] "); text.starts_with("[") && tag_end != text.npos)
    text.remove_prefix(tag_end + 2);
  return std::string(text);
}

Loaded load(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    return unreadable("cannot read " + path + ": " + os_error_text(errno));
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0)
    return unreadable("cannot read " + path + ": " + os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return unreadable(path + " is not a regular file");
  if (static_cast<std::size_t>(info.st_size) > kMaxSettingsBytes)
    return unreadable(path + " is larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unreadable("cannot read " + path + ": " + os_error_text(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxSettingsBytes)
      return unreadable(path + " is larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
  }
  if (!is_valid_utf8(text)) return unreadable(path + " is not UTF-8 text");
  Json value;
  try {
    value = Json::parse(text);
  } catch (const Json::parse_error& error) {
    return unreadable(path + " is not valid JSON: " + parse_problem(error));
  }
  if (!value.is_object()) return unreadable(path + " does not hold a JSON object");
  return {Loaded::kObject, std::move(value), ""};
}

// Creates `folder` and the folders above it that are missing, private to the user.
void make_folders(const std::string& folder) {
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string prefix = folder.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
      throw CommandError("cannot create " + folder + ": " + os_error_text(errno));
  }
}

std::string utc_stamp() {
  const time_t now = ::time(nullptr);
  struct tm parts {};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &parts);
  return text;
}

// Moves the file aside under a name nothing has yet; gives the new path.
std::string keep_aside(int dir, const std::string& folder) {
  const std::string stamp = utc_stamp();
  for (int n = 1;; ++n) {
    const std::string name =
        "settings.unreadable-" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".json";
    // A hard link then an unlink: no existing file is ever replaced, and the text is under one
    // name or the other at every moment.
    if (::linkat(dir, kFileName, dir, name.c_str(), 0) == 0) {
      if (::unlinkat(dir, kFileName, 0) != 0) break;
      return folder + "/" + name;
    }
    if (errno != EEXIST || n == 100) break;
  }
  throw CommandError("cannot keep the unreadable " + file_path(folder) + ": " +
                     os_error_text(errno));
}

std::string temporary_name() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static const char kDigits[] = "0123456789abcdef";
  std::string name = std::string(".") + kFileName + ".";
  for (int i = 0; i < 12; ++i) name += kDigits[random() % 16];
  return name + ".tmp";
}

// Writes `text` under a temporary name in `dir` and renames it over the file.
void replace_file(int dir, const std::string& path, const std::string& text) {
  const auto fail = [&path](int code) {
    throw CommandError("cannot write " + path + ": " + os_error_text(code));
  };
  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temp = temporary_name();
    fd.reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() && errno != EEXIST) fail(errno);
  }
  if (!fd.valid()) fail(EEXIST);
  int failed = 0;
  for (std::size_t done = 0; done < text.size() && !failed;) {
    const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
    if (n >= 0)
      done += static_cast<std::size_t>(n);
    else if (errno != EINTR)
      failed = errno;
  }
  if (!failed && ::fsync(fd.get()) != 0) failed = errno;
  if (!failed && ::close(fd.release()) != 0) failed = errno;
  if (!failed && ::renameat(dir, temp.c_str(), dir, kFileName) != 0) failed = errno;
  if (failed) {
    ::unlinkat(dir, temp.c_str(), 0);
    fail(failed);
  }
  // The rename itself reaches the disk with the folder's entry.
  ::fsync(dir);
}

}  // namespace

std::string settings_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/" + kAppFolder;
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::string(home) + "/.config/" + kAppFolder;
  throw CommandError("no configuration folder: neither XDG_CONFIG_HOME nor HOME is set");
}

std::optional<Json> read_settings_file(const std::string& folder) {
  Loaded loaded = load(file_path(folder));
  if (loaded.state == Loaded::kUnreadable) throw CommandError(loaded.problem);
  if (loaded.state == Loaded::kMissing) return std::nullopt;
  return std::move(loaded.value);
}

SettingsWritten write_settings_file(const std::string& folder, const Json& settings) {
  if (!settings.is_object()) throw CommandError("settings must be a JSON object");
  const std::string text = settings.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (text.size() > kMaxSettingsBytes)
    throw CommandError("settings larger than " + std::to_string(kMaxSettingsBytes) + " bytes");
  const std::string path = file_path(folder);

  std::lock_guard<std::mutex> lock(g_write_mutex);
  make_folders(folder);
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) throw CommandError("cannot write " + path + ": " + os_error_text(errno));
  SettingsWritten written{path, std::nullopt};
  // What the user had is never lost: a file that cannot be read as settings is kept.
  if (load(path).state == Loaded::kUnreadable) written.kept_as = keep_aside(dir.get(), folder);
  replace_file(dir.get(), path, text);
  return written;
}

}  // namespace quarn
