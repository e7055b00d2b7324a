/*
 * Tests FolderWalk and TreeRemoval. A walk reaches thousands of levels under a lowered descriptor
 * limit, and it refuses to pass a link at any level. Removals take links and odd byte names as
 * they are, so whatever a link names stays whole. DescriptorLimit lowers RLIMIT_NOFILE for one
 * scope and restores it on destruction.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "FolderWalk.h"
#include "TestEnv.h"
#include "TreeRemoval.h"

namespace {

// Lowers this process's descriptor limit to what it has open and `more`, while it lives.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int more) {
    ::getrlimit(RLIMIT_NOFILE, &m_before);
    // The soft limit allows descriptors 0 up to the highest open one plus `more`; the hard limit
    // is kept so the old value can be set again.
    const rlimit lowered{rlim_t(highestOpen() + 1 + more), m_before.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_before); }

 private:
  static int highestOpen() {
    int highest = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
    ::closedir(dir);
    return highest;
  }
  rlimit m_before{};
};

class FolderWalkTest : public ::testing::Test {
 protected:
  // The trailing "/" lets tests append names directly.
  void SetUp() override { m_root = TestEnv::freshDir("walk") + "/"; }

  FolderWalk walk() const {
    return FolderWalk(
        UniqueFd(::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  }

  static UniqueFd newFile(int folder, const char* name) {
    // O_EXCL makes creation fail when the name already exists, so no earlier entry is reused.
    return UniqueFd(::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  }

  static std::vector<std::string> levels(int depth, const std::string& name = "a") {
    return std::vector<std::string>(size_t(depth), name);
  }

  QString m_root;
};

// 2,000 levels are made, reached again and removed with room for no more descriptors than the
// walk holds, the root and a listing.
TEST_F(FolderWalkTest, AnyDepthTakesNoMoreDescriptorsThanTheWalkHolds) {
  FolderWalk deep = walk();
  const std::vector<std::string> path = levels(2000);
  // Set after walk() has opened the root, so the walk has room for kHeldLevels open levels and
  // three more descriptors.
  const DescriptorLimit limit(int(FolderWalk::kHeldLevels) + 3);
  const int folder = deep.open(path, true);
  ASSERT_GE(folder, 0);
  const UniqueFd file = newFile(folder, "f");
  ASSERT_TRUE(file.valid());
  EXPECT_GE(deep.open(path, 1000, false), 0);
  EXPECT_GE(deep.open(path, false), 0);
  // An empty level list makes the walk's root the folder holding "a".
  EXPECT_TRUE(TreeRemoval::removeTree(deep, {}, "a"));
  EXPECT_TRUE(QDir(m_root).isEmpty());
}

TEST_F(FolderWalkTest, ALinkAtALevelFailsTheWalkWhetherFoldersAreMadeOrNot) {
  const QString outside = TestEnv::freshDir("walk-outside");
  ASSERT_TRUE(QDir().mkpath(m_root + "a"));
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(m_root + "a/b").constData()),
            0);
  FolderWalk folders = walk();
  const std::vector<std::string> path = {"a", "b", "c"};
  // Both the walk that only opens and the one that makes folders stop at the link "b", and nothing
  // appears in the folder it names.
  EXPECT_EQ(folders.open(path, false), -1);
  EXPECT_EQ(folders.open(path, true), -1);
  EXPECT_TRUE(QDir(outside).isEmpty());
  EXPECT_TRUE(QFileInfo(m_root + "a/b").isSymLink());
}

// A removal takes a link as itself, names that are no UTF-8 as they are, and wide folders whole.
TEST_F(FolderWalkTest, RemovalTakesLinksAsThemselvesAndAnyNameAndWidth) {
  const QString outside = TestEnv::freshDir("walk-kept");
  TestEnv::writeFile(outside + "/kept.txt", "kept");
  FolderWalk folders = walk();
  const int top = folders.open({"t"}, true);
  ASSERT_GE(top, 0);
  ASSERT_EQ(::symlinkat(QFile::encodeName(outside).constData(), top, "out"), 0);
  for (int n = 0; n < 300; ++n) {
    const std::string name = "sub" + std::to_string(n);
    // "caf\xE9" and "\xFF\xFE" are not valid UTF-8, so removal must treat names as raw bytes; 300
    // subfolders make "t" wide.
    ASSERT_GE(folders.open({"t", name, "caf\xE9"}, true), 0);
    ASSERT_TRUE(newFile(folders.open({"t", name, "caf\xE9"}, false), "\xFF\xFE").valid());
  }
  EXPECT_TRUE(TreeRemoval::removeTree(folders, {}, "t"));
  EXPECT_TRUE(QDir(m_root).isEmpty());
  EXPECT_EQ(TestEnv::readFile(outside + "/kept.txt"), "kept");
}

// A removal aimed at a link or a file takes it as itself; what the link names stays whole.
TEST_F(FolderWalkTest, RemovalAimedAtALinkOrAFileTakesOnlyIt) {
  const QString outside = TestEnv::freshDir("walk-named");
  TestEnv::writeFile(outside + "/kept.txt", "kept");
  FolderWalk folders = walk();
  // Opening no levels gives the root's own descriptor.
  const int root = folders.open({}, false);
  ASSERT_EQ(::symlinkat(QFile::encodeName(outside).constData(), root, "link"), 0);
  ASSERT_TRUE(newFile(root, "file").valid());
  EXPECT_TRUE(TreeRemoval::removeTree(folders, {}, "link"));
  EXPECT_TRUE(TreeRemoval::removeTree(folders, {}, "file"));
  EXPECT_TRUE(QDir(m_root).isEmpty());
  // Removing "link" leaves the folder it names and that folder's file untouched.
  EXPECT_EQ(QDir(outside).entryList(QDir::Files), QStringList{"kept.txt"});
  EXPECT_EQ(TestEnv::readFile(outside + "/kept.txt"), "kept");
}

}  // namespace
