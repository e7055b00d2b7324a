#include <fcntl.h>
#include <gtest/gtest.h>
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

QString md5(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

class StagedEntriesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    StagedEntries::useRenameFlags(GetParam());
    m_root = TestEnv::freshDir("staged") + "/";
    m_outside = TestEnv::freshDir("staged-outside") + "/";
    TestEnv::writeFile(m_outside + "target", "outside");
  }
  void TearDown() override { StagedEntries::useRenameFlags(true); }

  UniqueFd root() const {
    return UniqueFd(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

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

  // Entries for every name of userFolder(), and some in new folders.
  static void stageAll(StagedEntries& entries) {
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

INSTANTIATE_TEST_SUITE_P(RenameFlags, StagedEntriesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Flags" : "PlainRenames"; });

TEST_P(StagedEntriesTest, RollbackAtAnyStepLeavesTheFolderAsItWas) {
  for (const bool placed : {false, true}) {
    SCOPED_TRACE(placed);
    userFolder();
    const QStringList before = snapshot();
    StagedEntries entries(root(), StagedEntries::LinkInTheWay::SetAside);
    stageAll(entries);
    // Staged entries lie under temporary names only: every name keeps what it held.
    if (placed) {
      ASSERT_TRUE(entries.place());
    } else {
      EXPECT_EQ(TestEnv::readFile(m_root + "app.msi"), "user's package");
      EXPECT_TRUE(QFileInfo(m_root + "pkg/readme").isSymLink());
      EXPECT_FALSE(QFileInfo::exists(m_root + "new/folder/link"));
    }
    entries.rollback();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(
        TestEnv::snapshot(m_outside),
        QStringList{"f target " + md5("outside")});
    ASSERT_TRUE(QDir(m_root).removeRecursively() && QDir().mkpath(m_root));
  }
}

// Kept, the entries stand at their names and nothing else of the run is left; the
// user's other entries and what the replaced link named stay.
TEST_P(StagedEntriesTest, KeptEntriesReplaceWhatStoodThereAndLeaveNothingElse) {
  userFolder();
  const UniqueFd reader(::open(QFile::encodeName(m_root + "app.msi").constData(), O_RDONLY | O_CLOEXEC));
  StagedEntries entries(root(), StagedEntries::LinkInTheWay::SetAside);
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

TEST_P(StagedEntriesTest, AFolderAtAnEntrysNameFailsThePlacingAndRollbackPutsAllBack) {
  userFolder();
  ASSERT_TRUE(QDir().mkpath(m_root + "taken"));
  TestEnv::writeFile(m_root + "taken/mine", "mine");
  const QStringList before = snapshot();
  StagedEntries entries(root(), StagedEntries::LinkInTheWay::SetAside);
  stageAll(entries);
  write(entries.stageFile({"taken"}, 0644), "a file where a folder stands");
  EXPECT_FALSE(entries.place());
  entries.rollback();
  EXPECT_EQ(snapshot(), before);
}

// The later of two entries for one place takes it; the earlier leaves nothing behind.
TEST_P(StagedEntriesTest, ALaterEntryForTheSamePlaceTakesIt) {
  StagedEntries entries(root());
  write(entries.stageFile({"a", "same"}, 0644), "first");
  ASSERT_NE(entries.stagedName("a/same"), nullptr);
  write(entries.stageFile({"a", "same"}, 0644), "second");
  ASSERT_TRUE(entries.place());
  EXPECT_EQ(entries.stagedName("a/same"), nullptr);
  entries.keep();
  EXPECT_EQ(TestEnv::snapshot(m_root),
            QStringList(
                {"d a", "f a/same " + md5("second")}));
}

// A hard link to an entry that already stands at its name makes it stay, bytes and all.
TEST_P(StagedEntriesTest, AHardLinkToTheVeryNameKeepsTheEntry) {
  TestEnv::writeFile(m_root + "name", "mine");
  StagedEntries entries(root());
  ASSERT_TRUE(entries.stageHardLink({"name"}, entries.walk().root(), "name"));
  ASSERT_TRUE(entries.place());
  entries.keep();
  EXPECT_EQ(snapshot(),
            QStringList{"f name " + md5("mine")});
}

TEST_P(StagedEntriesTest, ALinkWhereAFolderGoesFailsUnlessItMaySetItAside) {
  link(m_outside, "docs");
  StagedEntries strict(root());
  EXPECT_FALSE(strict.stageFile({"docs", "guide.txt"}, 0644).valid());
  strict.rollback();
  EXPECT_TRUE(QFileInfo(m_root + "docs").isSymLink());
  EXPECT_EQ(TestEnv::snapshot(m_outside).size(), 1);
}

}  // namespace
