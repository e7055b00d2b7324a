#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>
#include <vector>

#include "StagedEntries.h"
#include "TestEnv.h"

namespace {

using RenameFlags = StagedEntries::RenameFlags;

QString md5(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

UniqueFd openFolder(const QString& path) {
  return UniqueFd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

ino_t inodeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The entries of `folder` whose names the run made ("`.kvt-<pid>-<n>.new`", "... .old").
QStringList runsNames(const QString& folder) {
  return QDir(folder).entryList({".kvt-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Each case runs with renames that may refuse to replace, with renames that cannot
// (some network file systems), and where the call does not exist (old kernels).
class StagedEntriesTest : public ::testing::TestWithParam<RenameFlags> {
 protected:
  void SetUp() override {
    StagedEntries::useRenameFlags(GetParam());
    m_root = TestEnv::freshDir("staged") + "/";
    m_outside = TestEnv::freshDir("staged-outside") + "/";
    TestEnv::writeFile(m_outside + "target", "outside");
  }
  void TearDown() override { StagedEntries::useRenameFlags(RenameFlags::Supported); }

  UniqueFd root() const { return openFolder(m_root); }

  // What a user had: files and a link at the names the entries take, a link where one of
  // their folders goes, an empty folder on an entry's path and one beside.
  void userFolder() const {
    TestEnv::writeFile(m_root + "app.msi", "user's package");
    ASSERT_TRUE(QDir().mkpath(m_root + "pkg/empty"));
    ASSERT_TRUE(QDir().mkpath(m_root + "sub"));
    link(m_outside + "target", "pkg/readme");
    link(m_outside, "pkg/docs");
  }

  void link(const QString& target, const QString& name) const {
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(m_root + name).constData()),
              0);
  }

  static void write(const UniqueFd& file, const QByteArray& bytes) {
    ASSERT_TRUE(file.valid());
    ASSERT_EQ(::write(file.get(), bytes.constData(), size_t(bytes.size())), bytes.size());
  }

  // Entries for every name of userFolder(), and some in new folders; links in the way of a
  // folder go aside.
  static void stageAll(StagedEntries& entries) {
    entries.setAsideLinksBelow({});
    write(entries.stageFile({"app.msi"}, 0644), "new package");
    write(entries.stageFile({"pkg", "readme"}, 0644), "new readme");
    write(entries.stageFile({"pkg", "docs", "guide.txt"}, 0644), "guide");
    write(entries.stageFile({"pkg", "empty", "deep", "file"}, 0644), "deep");
    ASSERT_TRUE(entries.stageLink({"new", "folder", "link"}, "../../app.msi"));
  }

  QStringList snapshot() const { return TestEnv::snapshot(m_root); }

  QString m_root;
  QString m_outside;
};

INSTANTIATE_TEST_SUITE_P(Renames, StagedEntriesTest,
                         ::testing::Values(RenameFlags::Supported, RenameFlags::Refused,
                                           RenameFlags::Missing),
                         [](const auto& info) {
                           switch (info.param) {
                             case RenameFlags::Supported:
                               return "Flags";
                             case RenameFlags::Refused:
                               return "FlagsRefused";
                             case RenameFlags::Missing:
                               return "NoRenameCall";
                           }
                           return "";
                         });

// Until the pass, every name keeps what it held: the run's entries lie in its own tree only.
TEST_P(StagedEntriesTest, StagedEntriesTakeNoNameBeforeThePass) {
  userFolder();
  const QStringList before = snapshot();
  StagedEntries entries(root());
  stageAll(entries);
  QStringList now = snapshot();
  const QStringList names = runsNames(m_root);
  ASSERT_EQ(names.size(), 1);
  EXPECT_TRUE(names[0].endsWith(".new"));
  now.erase(
      std::remove_if(now.begin(), now.end(), [&](const QString& line) { return line.contains(names[0]); }),
      now.end());
  EXPECT_EQ(now, before);
  entries.rollback();
  EXPECT_EQ(snapshot(), before);
}

TEST_P(StagedEntriesTest, RollbackAtAnyStepLeavesTheFolderAsItWas) {
  for (const bool placed : {false, true}) {
    SCOPED_TRACE(placed);
    userFolder();
    const QStringList before = snapshot();
    StagedEntries entries(root());
    stageAll(entries);
    if (placed) {
      ASSERT_TRUE(entries.place());
    }
    entries.rollback();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(TestEnv::snapshot(m_outside), QStringList{"f target " + md5("outside")});
    ASSERT_TRUE(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
  }
}

// Entries neither kept nor undone when they go are undone.
TEST_P(StagedEntriesTest, EntriesDroppedUnkeptAreUndone) {
  userFolder();
  const QStringList before = snapshot();
  {
    StagedEntries entries(root());
    stageAll(entries);
    ASSERT_TRUE(entries.place());
  }
  EXPECT_EQ(snapshot(), before);
}

// Kept, the entries stand at their names and nothing else of the run is left; the
// user's other entries and what the replaced links named stay, and a process still
// reading the older file keeps it whole.
TEST_P(StagedEntriesTest, KeptEntriesReplaceWhatStoodThereAndLeaveNothingElse) {
  userFolder();
  const UniqueFd reader(::open(QFile::encodeName(m_root + "app.msi").constData(), O_RDONLY | O_CLOEXEC));
  StagedEntries entries(root());
  stageAll(entries);
  ASSERT_TRUE(entries.place());
  entries.keep();
  EXPECT_EQ(snapshot(),
            QStringList({"d new", "d new/folder", "d pkg", "d pkg/docs", "d pkg/empty", "d pkg/empty/deep",
                         "d sub", "f app.msi " + md5("new package"), "f pkg/docs/guide.txt " + md5("guide"),
                         "f pkg/empty/deep/file " + md5("deep"), "f pkg/readme " + md5("new readme"),
                         "l new/folder/link -> ../../app.msi"}));
  char older[64] = {};
  EXPECT_EQ(::pread(reader.get(), older, sizeof older, 0), 14);
  EXPECT_STREQ(older, "user's package");
  EXPECT_EQ(TestEnv::readFile(m_outside + "target"), "outside");
}

// A folder the run makes goes in place whole, with one rename: the folder that stands at the
// end is the one its entries were written into.
TEST_P(StagedEntriesTest, ANewFolderGoesInPlaceWhole) {
  StagedEntries entries(root());
  write(entries.stageFile({"new", "a", "file"}, 0644), "a");
  write(entries.stageFile({"new", "b"}, 0644), "b");
  const QString tree = m_root + runsNames(m_root).value(0) + "/";
  const ino_t staged = inodeOf(tree + "new");
  ASSERT_NE(staged, 0u);
  ASSERT_TRUE(entries.place());
  entries.keep();
  EXPECT_EQ(inodeOf(m_root + "new"), staged);
  EXPECT_EQ(snapshot(), QStringList({"d new", "d new/a", "f new/a/file " + md5("a"), "f new/b " + md5("b")}));
}

// The folder the entries go into may not exist yet: it is made in the tree too, and
// nothing but the tree stands in its nearest parent before the pass.
TEST_P(StagedEntriesTest, AMissingFolderIsStagedWithItsEntries) {
  StagedEntries entries(root(), {"x", "y"});
  write(entries.stageFile({"app.msi"}, 0644), "package");
  EXPECT_EQ(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
  ASSERT_TRUE(entries.place());
  entries.keep();
  EXPECT_EQ(snapshot(), QStringList({"d x", "d x/y", "f x/y/app.msi " + md5("package")}));
}

// A link where a folder of the tree goes fails the pass, unless it lies below a folder whose
// links may go aside; the folder the entries go into was named through it, and is never the
// run's to replace.
TEST_P(StagedEntriesTest, ALinkWhereAFolderGoesFailsUnlessItMayGoAside) {
  const struct {
    const char* what;
    std::vector<std::string> missing;
    std::vector<std::string> entry;
    QString link;
    std::vector<std::string> asideBelow;  // {"-"}: none
    std::string failedAt;                 // empty: placed
  } cases[] = {
      {"none may go aside", {}, {"pkg", "docs", "guide"}, "pkg/docs", {"-"}, "pkg/docs"},
      {"below the folder", {}, {"pkg", "docs", "guide"}, "pkg/docs", {"pkg"}, ""},
      {"the folder itself", {}, {"pkg", "docs", "guide"}, "pkg", {"pkg"}, "pkg"},
      {"the folder named", {"x"}, {"guide"}, "x", {}, "x"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.link.contains('/')) {
      ASSERT_TRUE(QDir().mkpath(m_root + "pkg"));
    }
    link(m_outside + (n++ % 2 ? "gone" : ""), c.link);
    const QStringList before = snapshot();
    StagedEntries entries(root(), c.missing);
    if (c.asideBelow != std::vector<std::string>{"-"}) entries.setAsideLinksBelow(c.asideBelow);
    write(entries.stageFile(c.entry, 0644), "guide");
    EXPECT_EQ(entries.place(), c.failedAt.empty());
    EXPECT_EQ(entries.failure().error, c.failedAt.empty() ? 0 : ELOOP);
    EXPECT_EQ(entries.failure().path, c.failedAt);
    if (c.failedAt.empty()) {
      entries.keep();
      EXPECT_TRUE(QFileInfo(m_root + c.link).isDir() && !QFileInfo(m_root + c.link).isSymLink());
    } else {
      entries.rollback();
      EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(TestEnv::snapshot(m_outside), QStringList{"f target " + md5("outside")});
    ASSERT_TRUE(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
  }
}

// What stands in the way is told with its path: a folder where a file goes, a file where a
// folder goes. The pass fails there, and rollback puts all back.
TEST_P(StagedEntriesTest, WhatStandsInTheWayFailsThePassAndIsTold) {
  const struct {
    const char* what;
    std::vector<std::string> entry;
    QString made;
    int error;
    std::string path;
  } cases[] = {
      {"a folder at a file's name", {"taken"}, "taken/", EISDIR, "taken"},
      {"a file at a folder's name", {"pkg", "file"}, "pkg", ENOTDIR, "pkg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestEnv::writeFile(m_root + "app.msi", "user's package");
    if (c.made.endsWith('/')) {
      ASSERT_TRUE(QDir().mkpath(m_root + c.made + "mine"));
    } else {
      TestEnv::writeFile(m_root + c.made, "mine");
    }
    const QStringList before = snapshot();
    StagedEntries entries(root());
    write(entries.stageFile({"app.msi"}, 0644), "new package");
    write(entries.stageFile(c.entry, 0644), "in the way");
    EXPECT_FALSE(entries.place());
    EXPECT_EQ(entries.failure().error, c.error);
    EXPECT_EQ(entries.failure().path, c.path);
    entries.rollback();
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
  }
}

// The later of two entries for one place takes it; the earlier leaves nothing behind.
TEST_P(StagedEntriesTest, ALaterEntryForTheSamePlaceTakesIt) {
  StagedEntries entries(root());
  write(entries.stageFile({"a", "same"}, 0644), "first");
  write(entries.stageFile({"a", "same"}, 0644), "second");
  ASSERT_TRUE(entries.place());
  entries.keep();
  EXPECT_EQ(TestEnv::snapshot(m_root), QStringList({"d a", "f a/same " + md5("second")}));
}

// A hard link to an entry that already stands at its name makes it stay, bytes and all.
TEST_P(StagedEntriesTest, AHardLinkToTheVeryNameKeepsTheEntry) {
  TestEnv::writeFile(m_root + "name", "mine");
  StagedEntries entries(root());
  const UniqueFd folder = root();
  ASSERT_TRUE(entries.stageHardLink({"name"}, folder.get(), "name"));
  ASSERT_TRUE(entries.place());
  entries.keep();
  EXPECT_EQ(snapshot(), QStringList{"f name " + md5("mine")});
}

// Where the tree will stand: a staged entry where the run staged one, the folder's own
// elsewhere, nothing through a folder's link that the tree's folder replaces.
TEST_P(StagedEntriesTest, LocateFindsEntriesWhereTheyWillStand) {
  userFolder();
  StagedEntries entries(root());
  stageAll(entries);
  const auto holds = [&](const std::vector<std::string>& levels, const QByteArray& bytes) {
    const int folder = entries.locate(levels);
    if (folder < 0) return false;
    const UniqueFd file(::openat(folder, levels.back().c_str(), O_RDONLY | O_CLOEXEC));
    char read[64] = {};
    return file.valid() && ::read(file.get(), read, sizeof read) == bytes.size() && QByteArray(read) == bytes;
  };
  EXPECT_TRUE(holds({"pkg", "readme"}, "new readme"));
  EXPECT_TRUE(holds({"app.msi"}, "new package"));
  EXPECT_GE(entries.locate({"sub"}), 0);
  EXPECT_LT(entries.locate({"pkg", "docs", "target"}), 0);
  EXPECT_LT(entries.locate({"nowhere"}), 0);
  EXPECT_EQ(entries.stagedLinks({"new"}), std::vector<std::string>{"folder/link"});
}

// A pass that is stopped leaves what it placed for rollback to undo, and tells no failure.
TEST_P(StagedEntriesTest, AStoppedPassIsUndoneWhole) {
  for (const int moves : {1, 3}) {
    SCOPED_TRACE(moves);
    userFolder();
    const QStringList before = snapshot();
    StagedEntries entries(root());
    stageAll(entries);
    int asked = 0;
    EXPECT_FALSE(entries.place([&] { return asked++ < moves; }));
    EXPECT_EQ(entries.failure().error, 0);
    entries.rollback();
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
  }
}

// A run killed while it places its entries leaves the names telling whose is what: the
// run's entries not yet placed in ".new", what stood at the placed ones' names, the user's,
// in ".old" under its own path.
TEST_P(StagedEntriesTest, AKillDuringThePassLeavesTheUsersEntriesInOldAndTheRunsInNew) {
  TestEnv::writeFile(m_root + "a.txt", "user's a");
  ASSERT_TRUE(QDir().mkpath(m_root + "sub"));
  TestEnv::writeFile(m_root + "sub/b.txt", "user's b");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StagedEntries entries(root());
    const UniqueFd a = entries.stageFile({"a.txt"}, 0644);
    const UniqueFd b = entries.stageFile({"sub", "b.txt"}, 0644);
    const bool written = ::write(a.get(), "new a", 5) == 5 && ::write(b.get(), "new b", 5) == 5;
    // Killed as it is about to place its second entry.
    int asked = 0;
    entries.place([&] {
      if (++asked == 3) ::_exit(written ? 0 : 1);
      return true;
    });
    ::_exit(2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const QString stem = QStringLiteral(".kvt-%1-").arg(child);
  const QStringList names = runsNames(m_root);
  ASSERT_EQ(names.size(), 2);
  const QString placedFirst = TestEnv::readFile(m_root + "a.txt") == "new a" ? "a.txt" : "sub/b.txt";
  const QString left = placedFirst == "a.txt" ? "sub/b.txt" : "a.txt";
  for (const QString& name : names) {
    EXPECT_TRUE(name.startsWith(stem)) << name.toStdString();
    const QString in = m_root + name + "/";
    if (name.endsWith(".old"))
      EXPECT_EQ(TestEnv::readFile(in + placedFirst), placedFirst == "a.txt" ? "user's a" : "user's b");
    else
      EXPECT_EQ(TestEnv::readFile(in + left), left == "a.txt" ? "new a" : "new b");
  }
  EXPECT_EQ(TestEnv::readFile(m_root + left), left == "a.txt" ? "user's a" : "user's b");
}

// Names the user has that look like the run's are never written into or taken away.
TEST_P(StagedEntriesTest, NamesLikeTheRunsOfTheUsersStayAsTheyAre) {
  for (int n = 0; n < 50; ++n)
    for (const char* suffix : {".new", ".old"})
      TestEnv::writeFile(m_root + QStringLiteral(".kvt-%1-%2%3").arg(::getpid()).arg(n).arg(suffix), "mine");
  TestEnv::writeFile(m_root + "app.msi", "user's package");
  QStringList before = snapshot();
  StagedEntries entries(root());
  write(entries.stageFile({"app.msi"}, 0644), "new package");
  ASSERT_TRUE(entries.place());
  entries.keep();
  before.replace(before.indexOf("f app.msi " + md5("user's package")), "f app.msi " + md5("new package"));
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
