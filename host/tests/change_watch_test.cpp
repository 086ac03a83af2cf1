/*
 * Exercises change reporting at three levels: ChangeWatch through its calls and cursors,
 * FolderWatch by reading its events directly, and ChangeJournal with no folders at all. The first
 * two work on real temporary folders, so the setup is written before the watch starts and only
 * later changes count. An answer holds a cursor, the changed paths and an overflow flag, and the
 * cursor goes into the next call to ask for what came after it.
 */
#include "commands/change_watch.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "commands/change_journal.h"
#include "commands/command_error.h"
#include "commands/folder_watch.h"
#include "fs_support.h"
#include "watch_support.h"

namespace fs = std::filesystem;

namespace {

using quarn::ChangeWatch;
using quarn::test::Call;
using quarn::test::Json;
using quarn::test::make_dirs;
using quarn::test::Paths;
using quarn::test::rename_at;
using quarn::test::TempDir;
using quarn::test::Watched;
using quarn::test::write_at;
using quarn::test::write_text;

// `expected` is compared without regard to order: the move between folders lists src before docs.
struct EventCase {
  const char* name;
  std::function<void(const TempDir&)> act;
  Paths expected;
};

TEST(ChangeWatch, ReportsEachKindOfChangeByItsPathsBeneathTheRoot) {
  const EventCase cases[] = {
      {"a file's text changes",
       [](auto& r) { write_at(r, "src/app.py", "changed"); },
       {"src/app.py"}},
      {"a file is created", [](auto& r) { write_at(r, "src/new.py"); }, {"src/new.py"}},
      {"a file is deleted", [](auto& r) { fs::remove(r / "src/app.py"); }, {"src/app.py"}},
      {"a file is renamed: both names",
       [](auto& r) { rename_at(r / "src/app.py", r / "src/main.py"); },
       {"src/app.py", "src/main.py"}},
      {"a file moves between folders",
       [](auto& r) { rename_at(r / "src/app.py", r / "docs/app.py"); },
       {"src/app.py", "docs/app.py"}},
      {"an editor's save: a new file renamed over the old",
       [](auto& r) {
         // The temporary name is expected too: it is a change of its own before the rename gives
         // the file its final name.
         write_at(r, "src/.app.py.swp", "saved");
         rename_at(r / "src/.app.py.swp", r / "src/app.py");
       },
       {"src/.app.py.swp", "src/app.py"}},
      {"the viewer's own hand-off files",
       [](auto& r) {
         write_at(r, ".quarn/review/live.jsonl", "{}\n");
         write_at(r, "review.md", "# Review\n");
       },
       {".quarn/review", ".quarn/review/live.jsonl", "review.md"}},
      {"a folder and a file in it, written at once",
       [](auto& r) { write_at(r, "lib/deep/er/util.py"); },
       {"lib", "lib/deep", "lib/deep/er", "lib/deep/er/util.py"}},
      {"a folder with files deleted",
       [](auto& r) { fs::remove_all(r / "docs"); },
       {"docs", "docs/guide.md"}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder and watch for each case, so that no late event of one case can turn up in the
    // next.
    TempDir root;
    write_at(root, "src/app.py", "print(1)\n");
    write_at(root, "docs/guide.md", "# Guide\n");
    // There before the watch starts, so the hand-off case expects .quarn/review as new but not
    // .quarn itself.
    make_dirs(root / ".quarn");
    ChangeWatch watch;
    Watched watched(watch, root);
    // Equality, not inclusion: an extra path gathered on the way fails the case as well.
    EXPECT_EQ(watched.until_seen(c.expected, [&] { c.act(root); }), c.expected);
  }
}

// Follows one folder through its life: moved in, renamed, moved out. After each move, a write
// beneath the folder shows which name its watch now carries. For the rename, the old name is
// expected to give only its folders (pkg, pkg/sub), while the new name lists the files as well.
TEST(ChangeWatch, NewAndMovedFoldersAreWatchedUnderTheirCurrentNames) {
  TempDir root, outside;
  write_at(root, "src/app.py");
  write_at(outside, "pkg/a.py");
  write_at(outside, "pkg/sub/b.py");
  ChangeWatch watch;
  Watched watched(watch, root);

  // A folder moved in from elsewhere: what it already holds is listed and then watched.
  EXPECT_EQ(watched.until_seen({"pkg", "pkg/a.py", "pkg/sub", "pkg/sub/b.py"},
                               [&] { rename_at(outside / "pkg", root / "pkg"); }),
            (Paths{"pkg", "pkg/a.py", "pkg/sub", "pkg/sub/b.py"}));
  // A write two levels down shows that the subfolder got a watch too, not only the folder that was
  // moved.
  EXPECT_EQ(watched.until_seen({"pkg/sub/c.py"}, [&] { write_at(root, "pkg/sub/c.py"); }),
            Paths{"pkg/sub/c.py"});

  // Renamed inside the root: later changes carry the new name only.
  EXPECT_EQ(
      watched.until_seen({"pkg", "lib"}, [&] { rename_at(root / "pkg", root / "lib"); }),
      (Paths{"pkg", "pkg/sub", "lib", "lib/a.py", "lib/sub", "lib/sub/b.py", "lib/sub/c.py"}));
  EXPECT_EQ(watched.until_seen({"lib/sub/b.py"}, [&] { write_at(root, "lib/sub/b.py", "v2"); }),
            Paths{"lib/sub/b.py"});

  // Moved out of the root: its folders are no longer watched.
  EXPECT_EQ(watched.until_seen({"lib"}, [&] { rename_at(root / "lib", outside / "gone"); }),
            (Paths{"lib", "lib/sub"}));
  // The write outside comes first, so a watch left on the moved folder would have something to
  // report before src/app.py ends the wait.
  EXPECT_EQ(watched.until_seen({"src/app.py"},
                               [&] {
                                 write_at(outside, "gone/sub/b.py", "v3");
                                 write_at(root, "src/app.py", "v2");
                               }),
            Paths{"src/app.py"});
}

// Nothing inside a left-out folder, or behind a link, is reported: a change made after them
// comes alone.
TEST(ChangeWatch, LeftOutFoldersAndLinksProduceNothing) {
  TempDir root, outside;
  for (const char* folder : {"node_modules/pkg", ".git/objects", "build", "__pycache__",
                             ".venv/lib", ".cache", "src/dist"}) {
    make_dirs(root / folder);
  }
  write_at(root, "src/app.py");
  write_at(outside, "secret/key.txt");
  // The link stands in the root before the watch starts, so a walk that followed links would reach
  // the outside folder.
  quarn::test::make_link(outside / "secret", root / "secret");
  ChangeWatch watch;
  Watched watched(watch, root);

  const Paths seen = watched.until_seen({"src/app.py"}, [&] {
    write_at(root, "node_modules/pkg/index.js");
    write_at(root, ".git/objects/ab");
    write_at(root, ".git/index");
    write_at(root, "build/out.o");
    write_at(root, "__pycache__/app.pyc");
    write_at(root, ".venv/lib/site.py");
    write_at(root, ".cache/blob");
    write_at(root, "src/dist/bundle.js");
    // Unlike the folders above, this one appears while the root is watched, so the leaving out
    // must also hold for newly created folders.
    make_dirs(root / "coverage/html");
    write_at(root, "coverage/html/index.html");
    write_at(outside, "secret/key.txt", "changed");
    // Must stay last: it is the change the wait ends on, and whatever the earlier writes produced
    // would be gathered with it.
    write_at(root, "src/app.py", "v2");
  });
  EXPECT_EQ(seen, Paths{"src/app.py"});
}

TEST(ChangeWatch, ChangesCloseTogetherComeInOneAnswer) {
  TempDir root;
  make_dirs(root / "src");
  ChangeWatch watch;
  Watched watched(watch, root);
  Paths written;
  // Takes a single answer, where until_seen may gather several; all 100 names must be in this one.
  const Json answer = watched.next([&] {
    for (int i = 0; i < 100; ++i) {
      const std::string rel = "src/f" + std::to_string(i) + ".py";
      write_at(root, rel);
      written.insert(rel);
    }
  });
  EXPECT_EQ(answer["paths"].get<Paths>(), written);
  EXPECT_EQ(answer["overflow"], false);
}

TEST(ChangeWatch, MoreThanAThousandPathsAreAnOverflow) {
  TempDir root, outside;
  // Filled outside the root, so that one rename brings everything in at once: the folder and its
  // 1001 files make 1002 paths.
  for (int i = 0; i < 1001; ++i) write_at(outside, "many/f" + std::to_string(i) + ".txt");
  ChangeWatch watch;
  Watched watched(watch, root);
  const std::string before = watched.cursor();

  const Json answer = watched.next([&] { rename_at(outside / "many", root / "many"); });
  // An overflow lists nothing, not the first thousand, so that a partial list cannot be taken for
  // the whole.
  EXPECT_EQ(answer["paths"], Json::array());
  EXPECT_EQ(answer["overflow"], true);
  // The cursor moves on even so; the caller continues from the new one and is not told of the same
  // overflow again.
  EXPECT_NE(answer["cursor"], before);
  // The folder is watched all the same.
  EXPECT_EQ(watched.until_seen({"many/f7.txt"}, [&] { write_at(root, "many/f7.txt", "v2"); }),
            Paths{"many/f7.txt"});
}

// A cursor given back gets one of three answers: the changes since, nothing yet, or an overflow
// when the watch cannot tell what the caller missed. The steps share one watch and build on each
// other, so their order matters; stopping it comes last because that makes the earlier cursors
// useless.
TEST(ChangeWatch, TheCursorContract) {
  TempDir root;
  write_at(root, "a.txt");
  ChangeWatch watch;
  Watched watched(watch, root);
  const std::string first = watched.cursor();
  // A rename is queued as one step, so no later event moves the cursor on meanwhile.
  watched.until_seen({"a.txt", "b.txt"}, [&] { rename_at(root / "a.txt", root / "b.txt"); });

  // An old cursor with changes since: answered at once with them.
  Call old(watch, root.path(), first);
  EXPECT_TRUE(old.answered());
  // Compared as a JSON array, so the order counts here: the paths come sorted.
  EXPECT_EQ(old.answer()["paths"], Json::array({"a.txt", "b.txt"}));

  // A second start of the same root: the current cursor, nothing listed.
  Call again(watch, root.path(), std::nullopt);
  EXPECT_TRUE(again.answered());
  EXPECT_EQ(again.answer(),
            (Json{{"cursor", watched.cursor()}, {"paths", Json::array()}, {"overflow", false}}));

  // Cursors the watch never gave: answered at once, as an overflow with the current cursor.
  for (const std::string& cursor :
       {std::string("nonsense"), std::string(""), first + "9", first.substr(0, first.find('.')),
        first.substr(0, first.find('.') + 1) + "99", first.substr(0, first.find('.') + 1) + "-1"}) {
    // The made-up cursors vary the part after the dot: lengthened, missing, too high or negative.
    // The part before the dot is real in these, so recognising it alone is not enough.
    SCOPED_TRACE(cursor);
    Call unknown(watch, root.path(), cursor);
    EXPECT_TRUE(unknown.answered());
    EXPECT_EQ(unknown.answer(),
              (Json{{"cursor", watched.cursor()}, {"paths", Json::array()}, {"overflow", true}}));
  }

  // A cursor from before the watch was stopped belongs to a journal that is gone.
  watch.stop(root.path());
  // This call also starts the watch anew, which is why it is answered with a cursor that differs
  // from the last one seen.
  Call stale(watch, root.path(), watched.cursor());
  EXPECT_TRUE(stale.answered());
  const Json restarted = stale.answer();
  EXPECT_EQ(restarted["overflow"], true);
  EXPECT_NE(restarted["cursor"], watched.cursor());
}

// One root has at most one waiting call. The older one gets an empty answer with its own cursor
// unchanged, so a caller that asks again from there misses nothing.
TEST(ChangeWatch, ANewerCallAnswersTheOneStillWaiting) {
  TempDir root;
  ChangeWatch watch;
  Watched watched(watch, root);

  Call first(watch, root.path(), watched.cursor());
  EXPECT_TRUE(watch.waiting(root.path()));
  Call second(watch, root.path(), watched.cursor());
  EXPECT_EQ(first.answer(),
            (Json{{"cursor", watched.cursor()}, {"paths", Json::array()}, {"overflow", false}}));
  // Checked before the write, so the answer that follows is known to come from b.txt.
  EXPECT_FALSE(second.answered());
  write_at(root, "b.txt");
  EXPECT_EQ(second.answer()["paths"], Json::array({"b.txt"}));
}

TEST(ChangeWatch, StopAnswersTheWaitingCallAndEndsTheWatch) {
  TempDir root, other;
  ChangeWatch watch;
  Watched watched(watch, root);
  // A second root on the same watch, there to show that stop() ends only the root it names.
  Watched kept(watch, other);
  Call waiting(watch, root.path(), watched.cursor());

  watch.stop(root.path());
  EXPECT_TRUE(waiting.answered());
  EXPECT_EQ(waiting.answer()["paths"], Json::array());
  EXPECT_FALSE(watch.waiting(root.path()));
  watch.stop(root.path());  // again: nothing to do
  // The other root is watched on.
  EXPECT_EQ(kept.until_seen({"c.txt"}, [&] { write_at(other, "c.txt"); }), Paths{"c.txt"});
}

TEST(ChangeWatch, ARootThatGoesAwayEndsItsWatch) {
  TempDir parent;
  // A folder inside the temporary one, so the test can delete the watched root and leave `parent`
  // to its own cleanup.
  const std::string root = parent / "project";
  make_dirs(root + "/src");
  write_text(root + "/src/a.py", "x");
  ChangeWatch watch;
  Call start(watch, root, std::nullopt);
  const std::string cursor = start.answer()["cursor"];

  Call waiting(watch, root, cursor);
  fs::remove_all(root);
  Json answer = waiting.answer();
  // The files' removals may come in an answer of their own before the root's.
  while (answer.is_object() && answer["overflow"] == false) {
    // Asks again from the cursor just received, so no step between the first removal and the
    // root's end is skipped. The is_object() test ends the loop on an error, which comes as a
    // plain JSON string and has no members to look up.
    answer = Call(watch, root, answer["cursor"].get<std::string>()).answer();
  }
  EXPECT_EQ(answer["overflow"], true);
  // With the root gone, its old cursor is not even looked at: the call fails as it would for a
  // folder that never existed.
  EXPECT_EQ(Call(watch, root, cursor).answer(), Json(root + " is not a directory"));
}

TEST(ChangeWatch, ClosingAnswersEveryWaitingCall) {
  TempDir first, second;
  // Declared outside the block so that the calls outlive the watch: leaving the block destroys it,
  // and its destruction must answer them.
  std::optional<Call> waiting[2];
  {
    ChangeWatch watch;
    Watched a(watch, first), b(watch, second);
    waiting[0].emplace(watch, first.path(), a.cursor());
    waiting[1].emplace(watch, second.path(), b.cursor());
    EXPECT_FALSE(waiting[0]->answered());
  }
  for (auto& call : waiting) {
    // ASSERT, not EXPECT: an unanswered call ends the test here instead of going on to ask for an
    // answer that will not come.
    ASSERT_TRUE(call->answered());
    EXPECT_EQ(call->answer()["paths"], Json::array());
  }
}

TEST(ChangeWatch, BadRootsAreRefusedBeforeAnythingIsKept) {
  TempDir root;
  write_at(root, "file.txt");
  ChangeWatch watch;
  const struct {
    std::string root;
    std::string message;
  } cases[] = {
      {"", "no project root open"},
      {root / "file.txt", root / "file.txt is not a directory"},
      {root / "missing", root / "missing is not a directory"},
      {std::string("/tmp\0x", 6), "unsafe path component in /tmp\\u0000x"},
  };
  for (const auto& c : cases) {
    // The callback is null because a refused root is thrown to the caller directly, with nothing
    // to answer later.
    EXPECT_EQ(quarn::test::message_of([&] { watch.watch(c.root, std::nullopt, nullptr); }),
              c.message);
    // A refusal leaves no entry behind for that root.
    EXPECT_FALSE(watch.waiting(c.root));
  }
}

// The kernel keeps a bounded queue; past it, events are dropped and only an overflow is said.
// Folders made meanwhile are watched all the same once the queue has been read.
TEST(FolderWatch, DroppedEventsAreAnOverflowAndTheFoldersAreWatchedAfresh) {
  const std::string limit = quarn::test::read_text("/proc/sys/fs/inotify/max_queued_events");
  const long queued = std::stol(limit);
  if (queued > 200000) GTEST_SKIP() << "queue of " << queued << " events: too long to fill";
  TempDir root;
  make_dirs(root / "src");
  // Nothing reads from it until the flood is over, so the queue can only fill up.
  quarn::FolderWatch folders(root.path());
  // Each new file queues a creation, a change and a close.
  for (long i = 0; i < queued / 3 + 100; ++i) write_at(root, "src/f" + std::to_string(i));
  // Made once the queue is full, so its own creation event is lost; only looking through the
  // folders again can find it.
  make_dirs(root / "late");

  const quarn::FolderEvents flooded = folders.read_events();
  EXPECT_TRUE(flooded.overflow);
  EXPECT_FALSE(flooded.root_gone);
  write_at(root, "late/x.txt");
  const quarn::FolderEvents after = folders.read_events();
  EXPECT_FALSE(after.overflow);
  // Only the new file: nothing left over from the flood may appear in the second reading.
  EXPECT_EQ(Paths(after.paths.begin(), after.paths.end()), Paths{"late/x.txt"});
}

// ---- The journal behind each watch ----

TEST(ChangeJournal, ListsThePathsSinceACursorSortedOnce) {
  quarn::ChangeJournal journal;
  const std::string start = journal.cursor();
  // An empty optional means nothing has happened since, which is different from a batch with no
  // paths.
  EXPECT_FALSE(journal.since(start));
  // b.py is doubled within one batch and a.py returns in the next; both kinds of repeat must be
  // listed once.
  journal.record({"b.py", "a.py", "b.py"});
  const std::string middle = journal.cursor();
  journal.record({"c.py", "a.py"});

  const auto all = journal.since(start);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->paths, (std::vector<std::string>{"a.py", "b.py", "c.py"}));
  EXPECT_EQ(all->cursor, journal.cursor());
  EXPECT_FALSE(all->overflow);
  // A cursor marks a point between batches: a.py is listed again because it also changed after
  // `middle`, while b.py did not.
  EXPECT_EQ(journal.since(middle)->paths, (std::vector<std::string>{"a.py", "c.py"}));
  EXPECT_FALSE(journal.since(journal.cursor()));
  journal.record({});
  EXPECT_FALSE(journal.since(journal.cursor()));
  // Compared as text, which fixes the order of the members and the absence of spaces.
  EXPECT_EQ(quarn::change_batch_json(*journal.since(middle)),
            R"({"cursor":")" + journal.cursor() + R"(","paths":["a.py","c.py"],"overflow":false})");
}

TEST(ChangeJournal, TooManyPathsOrAForgottenHistoryIsAnOverflow) {
  quarn::ChangeJournal journal(/*history_cap=*/4);
  const std::string start = journal.cursor();
  journal.record({"a", "b", "c"});
  const std::string after_abc = journal.cursor();
  // 3 + 2 = 5 entries exceed the cap of 4. The oldest batch goes as a whole, leaving 2.
  journal.record({"d", "e"});
  // The first generation was dropped to keep the history at four entries.
  EXPECT_TRUE(journal.since(start)->overflow);
  // This cursor stands exactly where the dropped batch ended, so everything after it is still held
  // and can be listed.
  EXPECT_EQ(journal.since(after_abc)->paths, (std::vector<std::string>{"d", "e"}));

  journal.overflow();
  // The same cursor was answered with paths just before; a recorded overflow spoils every span
  // that crosses it.
  EXPECT_TRUE(journal.since(after_abc)->overflow);
  // A caller already past the overflow has nothing to hear about.
  EXPECT_FALSE(journal.since(journal.cursor()));

  quarn::ChangeJournal big;
  const std::string before = big.cursor();
  std::vector<std::string> many;
  // `<=` makes one more than the cap, the smallest number that must overflow.
  for (std::size_t i = 0; i <= quarn::kListedPathsCap; ++i) many.push_back(std::to_string(i));
  big.record(many);
  const auto batch = big.since(before);
  EXPECT_TRUE(batch->overflow);
  EXPECT_TRUE(batch->paths.empty());

  // A thousand in small batches also counts as too many for one answer.
  quarn::ChangeJournal piecemeal;
  const std::string first = piecemeal.cursor();
  for (std::size_t i = 0; i <= quarn::kListedPathsCap; ++i) piecemeal.record({std::to_string(i)});
  EXPECT_TRUE(piecemeal.since(first)->overflow);
}

TEST(ChangeJournal, CursorsOfOneJournalMeanNothingToAnother) {
  quarn::ChangeJournal one, other;
  // Both are new and have recorded nothing, so the difference must come from the journal itself
  // and not from a count of changes. Without it, a cursor kept from a stopped watch could pass for
  // a valid one in its successor.
  EXPECT_NE(one.cursor(), other.cursor());
  other.record({"x"});
  EXPECT_TRUE(other.since(one.cursor())->overflow);
}

}  // namespace
