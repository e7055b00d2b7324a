/*
 * Tests the lock a run takes on its private temporary folder: taking it, meeting another holder,
 * making the folder again after it was removed, refusing an unsafe folder, and removing it on
 * release. A competing run is played by opening the folder itself and taking an exclusive flock on
 * it, kept in `other_` until reset. Each test starts and ends with the folder removed. TearDown
 * releases our lock before closing `other_`, so no lock carries into the next test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CPayloadArchive.h"
#include "ContainedPath.h"
#include "PrivateFolderLock.h"
#include "SetupPaths.h"
#include "StagedEntries.h"
#include "TestEnv.h"

namespace {

using PrivateFolderLock::Result;

class PrivateFolderLockTest : public ::testing::Test {
 protected:
  void SetUp() override { QDir(own()).removeRecursively(); }
  void TearDown() override {
    PrivateFolderLock::release();
    other_.reset();
    QDir(own()).removeRecursively();
  }

  static QString own() { return SetupPaths::privateFolderPath(); }
  // own() ends in a separator (own() + "sub/" relies on it), so one character is chopped before
  // the path goes to the POSIX calls.
  static QByteArray native() { return QFile::encodeName(own().chopped(1)); }
  static unsigned mode() {
    struct stat st {};
    // lstat reports a link itself rather than the folder it points to, and a missing path gives 0,
    // so an expected 0700 also fails when nothing is there.
    return ::lstat(native().constData(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  // Another run holding the folder: a lock of its own on the folder.
  void otherRunTakesTheFolder() {
    ::mkdir(native().constData(), 0700);
    other_ = UniqueFd(::open(native().constData(), O_RDONLY | O_DIRECTORY));
    // LOCK_NB makes the test fail at once rather than hang if the folder is already locked.
    ASSERT_EQ(::flock(other_.get(), LOCK_EX | LOCK_NB), 0);
  }

  // Resetting it closes the descriptor, which drops the other run's flock.
  UniqueFd other_;
};

TEST_F(PrivateFolderLockTest, TheFirstRunTakesTheFolderAndMakesItClosed) {
  EXPECT_EQ(PrivateFolderLock::tryLock(), Result::Held);
  EXPECT_TRUE(PrivateFolderLock::held());
  // The folder is made 0700, whatever the umask.
  EXPECT_EQ(mode(), 0700u);
  PrivateFolderLock::release();
  EXPECT_FALSE(PrivateFolderLock::held());
  // Release removes the emptied folder as well as dropping the lock.
  EXPECT_FALSE(QFileInfo::exists(own()));
}

TEST_F(PrivateFolderLockTest, ASecondRunIsBusyUntilTheFirstLetsGo) {
  otherRunTakesTheFolder();
  EXPECT_EQ(PrivateFolderLock::tryLock(), Result::Busy);
  std::atomic<bool> stop{false};
  // With a 300 ms deadline and no stop, waiting ends as Busy. With the flag set, a wait without
  // deadline still returns, as Stopped.
  EXPECT_EQ(PrivateFolderLock::lockWithin(QDeadlineTimer(300), stop), Result::Busy);
  stop = true;
  EXPECT_EQ(PrivateFolderLock::lockWithin(QDeadlineTimer::Forever, stop), Result::Stopped);
  other_.reset();
  EXPECT_EQ(PrivateFolderLock::tryLock(), Result::Held);
}

// The run before us removed the emptied folder as it left: the one we locked is gone.
TEST_F(PrivateFolderLockTest, AFolderRemovedByTheRunBeforeIsMadeAgainClosed) {
  otherRunTakesTheFolder();
  EXPECT_EQ(PrivateFolderLock::tryLock(), Result::Busy);
  // The folder is removed while the other run still holds its lock, so the descriptor it locked no
  // longer names the path.
  ASSERT_EQ(::rmdir(native().constData()), 0);
  other_.reset();
  ::umask(022);
  // Under umask 022 a plain mkdir would give 0755, so the 0700 below shows tryLock made the folder
  // itself, closed.
  EXPECT_EQ(PrivateFolderLock::tryLock(), Result::Held);
  EXPECT_EQ(mode(), 0700u);
}

TEST_F(PrivateFolderLockTest, OnlyTheHolderRemovesTheEmptiedFolder) {
  otherRunTakesTheFolder();
  // A run that does not hold the lock leaves the folder in place.
  PrivateFolderLock::removeIfEmpty();
  EXPECT_TRUE(QFileInfo(own()).isDir());
  other_.reset();
  ASSERT_EQ(PrivateFolderLock::tryLock(), Result::Held);
  // Even the holder's removeIfEmpty leaves the folder while it is held; only release below removes
  // it.
  PrivateFolderLock::removeIfEmpty();
  EXPECT_TRUE(QFileInfo(own()).isDir());
  PrivateFolderLock::release();
  EXPECT_FALSE(QFileInfo::exists(own()));
}

TEST_F(PrivateFolderLockTest, AFolderOpenToOthersOrALinkIsUnsafe) {
  for (const bool link : {false, true}) {
    QDir(own()).removeRecursively();
    // Removes a link left by the previous pass.
    QFile::remove(own().chopped(1));
    if (link) {
      ASSERT_EQ(
          ::symlink(QFile::encodeName(TestEnv::freshDir("elsewhere")).constData(), native().constData()), 0);
    } else {
      ASSERT_EQ(::mkdir(native().constData(), 0700), 0);
      // mkdir's mode is cut by the umask, so chmod sets 0755 exactly.
      ASSERT_EQ(::chmod(native().constData(), 0755), 0);
    }
    EXPECT_EQ(PrivateFolderLock::tryLock(), Result::Unsafe) << link;
    CPayloadArchive archive;
    // The archive refuses the same unsafe folder, as NoPath.
    EXPECT_EQ(archive.UseTempFolder(), PayloadError::NoPath) << link;
    QFile::remove(own().chopped(1));
  }
}

// Extraction into the private folder never makes it with the umask's default mode.
TEST_F(PrivateFolderLockTest, ExtractionMakesAMissingPrivateFolderClosed) {
  ::umask(022);
  // openNearest opens the deepest existing folder and reports the parts still missing;
  // StagedEntries makes those parts when it places.
  ContainedPath::Nearest nearest = ContainedPath::openNearest(own() + "sub/");
  StagedEntries entries(std::move(nearest.folder), nearest.missing);
  EXPECT_TRUE(entries.stageFile({"app.msi"}, 0644).valid());
  EXPECT_TRUE(entries.place());
  entries.keep();
  // The private folder was one of the missing parts, and it still comes out 0700 under umask 022.
  EXPECT_EQ(mode(), 0700u);
  EXPECT_TRUE(QFileInfo::exists(own() + "sub/app.msi"));
}

}  // namespace
