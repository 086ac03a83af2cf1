#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace quarn::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// The CommandError text that `action` throws, or "(no error)".
std::string message_of(const std::function<void()>& action);

// Small file-system helpers for building fixtures; each fails the test on error.
void write_text(const std::string& path, const std::string& contents);
std::string read_text(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
void make_link(const std::string& target, const std::string& link);
mode_t permission_bits(const std::string& path);

// A project folder beside an "outside" folder, with symbolic links that leave the project and
// links that stay inside it:
//   outside/secret.txt, outside/bashrc.md
//   project/src/app.py, project/docs/real.md
//   leak.txt -> ../outside/secret.txt     leak_abs.txt -> /abs/outside/secret.txt
//   outlink -> ../outside                 outlink_abs -> /abs/outside
//   review.md -> ../outside/bashrc.md     hop.txt -> leak.txt
//   inside.txt -> src/app.py              inside_abs.txt -> /abs/project/src/app.py
//   srclink -> src                        docs/back -> ../src
//   inplan.md -> docs/real.md             loop -> loop
struct LinkCorpus {
  LinkCorpus();
  TempDir tmp;
  std::string root;
  std::string outside;
};

}  // namespace quarn::test
