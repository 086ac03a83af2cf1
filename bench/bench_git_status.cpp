// git_status on a large repository against its target.
//
//   bench_git_status [--rounds N] [--json]
//
// A repository made with libgit2 in a temporary folder: 10 000 committed files of 30 lines in
// 100 folders (dated an hour back, as a checkout's files are, so that the index is not racy),
// then 200 changes in the working tree: 160 files modified, 20 deleted, 20 new. Each round runs
// the git_status command through the command table (worker pool, libgit2, JSON encoding, answer
// handed back) and checks that it lists the 200 files. Wall time in milliseconds.
#include <fcntl.h>
#include <git2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;
using quarn::bench::Clock;
using quarn::bench::ms_since;

// The change plan below leans on both sizes: it uses folder numbers up to 95 and file number 50,
// so with fewer folders or files it would name paths that were never committed.
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// libgit2 calls signal failure with a negative number, so zero and positive results pass; the
// exception carries the library's last message behind the name of the step.
void check(int status, const char* what) {
  if (status < 0) throw std::runtime_error(std::string(what) + ": " + git_error_last()->message);
}

// The same folder and file numbers give the same 30 lines, so a later call with a non-empty extra
// differs from the committed content only by that tail.
std::string file_text(int folder, int file, const std::string& extra) {
  std::string text;
  for (int line = 0; line < 30; ++line) {
    text += "def handler_" + std::to_string(folder) + "_" + std::to_string(file) + "_" +
            std::to_string(line) + "(request): return None\n";
  }
  return text + extra;
}

// An existing file is truncated and replaced. The stream is tested after the insertion, which also
// catches a failed open, because inserting into an unopened stream sets its error state.
void write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void date_back(const fs::path& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  // utimensat takes the access time first and the modification time second; both get the same
  // moment an hour ago.
  times[1] = times[0];
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

fs::path folder_of(const fs::path& root, int folder) {
  return root / ("app_" + std::to_string(folder));
}

fs::path file_of(const fs::path& root, int folder, int file) {
  return folder_of(root, folder) / ("module_" + std::to_string(file) + ".py");
}

void make_repository(const fs::path& root) {
  for (int folder = 0; folder < kFolders; ++folder) {
    fs::create_directories(folder_of(root, folder));
    for (int file = 0; file < kFilesPerFolder; ++file) {
      write(file_of(root, folder, file), file_text(folder, file, ""));
      // The date is set before the file is added, because the index records the modification time
      // it sees then; a later change would make the entry look stale.
      date_back(file_of(root, folder, file));
    }
  }
  git_repository* repo = nullptr;
  check(git_repository_init(&repo, root.c_str(), 0), "init");
  git_index* index = nullptr;
  check(git_repository_index(&index, repo), "index");
  check(git_index_add_all(index, nullptr, 0, nullptr, nullptr), "add");
  // Adding changes only the index in memory. The command is given just the folder's path, so it
  // depends on the index saved here.
  check(git_index_write(index), "write index");
  git_oid tree_id, commit_id;
  check(git_index_write_tree(&tree_id, index), "write tree");
  git_tree* tree = nullptr;
  check(git_tree_lookup(&tree, repo, &tree_id), "tree");
  git_signature* who = nullptr;
  check(git_signature_now(&who, "Bench", "bench@example.org"), "signature");
  // No parents makes this the first commit, and naming HEAD moves the current branch to it, so the
  // committed files count as unchanged.
  check(git_commit_create(&commit_id, repo, "HEAD", who, who, nullptr, "import", tree, 0, nullptr),
        "commit");
  git_signature_free(who);
  git_tree_free(tree);
  git_index_free(index);
  git_repository_free(repo);
}

// 160 modified, 20 deleted, 20 new: 200 changed files spread over the folders.
void change_working_tree(const fs::path& root) {
  // i from 0 to 99 takes file 1 in each folder, and i from 100 to 159 takes file 8 in folders 0 to
  // 59, so no file is picked twice: i = 130 gives folder 30, file 8.
  for (int i = 0; i < 160; ++i) {
    const int folder = i % kFolders, file = i / kFolders * 7 + 1;
    write(file_of(root, folder, file), file_text(folder, file, "# reviewed\n"));
  }
  // File 50 is never among the modified ones, so these 20 deletions, in folders 0, 5, up to 95,
  // add to the count instead of overlapping.
  for (int i = 0; i < 20; ++i) fs::remove(file_of(root, i * 5, 50));
  for (int i = 0; i < 20; ++i) {
    write(folder_of(root, i * 3) / "added_module.py", file_text(i, 999, ""));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path temp;
  try {
    const quarn::bench::Options options = quarn::bench::parse(argc, argv);
    std::string pattern = (fs::temp_directory_path() / "quarn-bench-git-XXXXXX").string();
    // mkdtemp fills in the X characters inside the string itself. temp is set only after it
    // succeeds, so the error path removes nothing but a folder created here.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    temp = pattern;
    git_libgit2_init();
    make_repository(temp);
    change_working_tree(temp);

    quarn::bench::CommandRunner runner;
    const std::string args = nlohmann::json{{"root", temp.string()}}.dump();
    std::vector<double> samples;
    // With 15 rounds the command runs 16 times and 15 samples are kept. parse holds rounds at 1 or
    // more, so stats never gets an empty list.
    for (int round = -1; round < options.rounds; ++round) {
      const auto start = Clock::now();
      const std::string answer = runner.call("git_status", args);
      // The clock is read before the answer is parsed, which keeps the check below out of the
      // figure.
      const double took = ms_since(start);
      const std::size_t listed = nlohmann::json::parse(answer).at("files").size();
      if (listed != 200) throw std::runtime_error("listed " + std::to_string(listed) + " files");
      if (round >= 0) samples.push_back(took);  // round -1 warms the pool and the caches
    }
    const quarn::bench::Stats figure = quarn::bench::stats(samples);
    const std::string measure = "git_status, 10 000 files, 200 changed";
    if (options.json) {
      nlohmann::ordered_json line = {{"group", "Host git status"},
                                     {"measure", measure},
                                     {"unit", "ms"},
                                     {"ours", quarn::bench::stats_json(figure, samples.size())},
                                     {"peer", nullptr},
                                     {"target", {{"atMost", 150}}}};
      std::printf("%s\n", line.dump().c_str());
    } else {
      std::printf("%s: %.2f ms (%.2f–%.2f)\n", measure.c_str(), figure.median, figure.min,
                  figure.max);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_git_status: %s\n", error.what());
    // The runner is local to the try block, so it is already destroyed when the folder is removed,
    // here and on the normal path.
    if (!temp.empty()) fs::remove_all(temp);
    return EXIT_FAILURE;
  }
  fs::remove_all(temp);
  return EXIT_SUCCESS;
}
