#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <functional>
#include <utility>

#include "BootstrapperRun.h"
#include "SetupTexts.h"
#include "TestEnv.h"

namespace {

using SetupTexts::text;

constexpr int kCaptionLine = 274;
constexpr int kErrorCaption = 224;
constexpr int kCannotWrite = 278;
constexpr int kNoSpace = 266;
constexpr int kAccessDenied = 267;
constexpr int kReadOnly = 268;
constexpr int kFolderAtThatName = 279;
constexpr int kFileWhereFolderGoes = 280;
constexpr int kTooLarge = 282;

// The largest file the runs of the size-limit test may write.
constexpr qint64 kSizeLimit = 512 * 1024;
// More than a small disk holds.
constexpr qint64 kLarge = 2 * BootstrapperRun::kSmallDiskRoom;

// English and a language whose texts differ from it in every part of the line.
const QStringList kLanguages{"en", "de"};

// The line a headless run writes on standard error when it cannot write `path` for `cause`.
std::string toldLine(const QString& code, const QString& path, int cause) {
  const QString failure = text(code, kCannotWrite, {path, text(code, cause)});
  return (text(code, kCaptionLine, {text(code, kErrorCaption), failure}) + "\n").toStdString();
}

// Each write that fails during "/extract:" is told with the path it failed at and
// its cause, in the user's language, the run ends with 1, and the folder is as it was.
class WriteFailureRunTest : public ::testing::Test {
 protected:
  struct Case {
    const char* what;
    QString program;
    // Below the folder: where the run extracts, and the path the failure names.
    QString target, named;
    int cause;
    // Puts the user's entries into the folder.
    std::function<void(const QString& x)> arrange = [](const QString&) {};
  };

  void SetUp() override { BootstrapperRun::writeFile(s.work + "/small.txt", "small"); }

  // Stored entries: app.msi of `size` bytes, small.txt, docs/readme.txt.
  QString storedSetup(const QString& name, qint64 size = kLarge) {
    BootstrapperRun::writeFile(s.work + "/" + name + ".bin", QByteArray(size, 'S'));
    const QString program = s.work + "/" + name;
    EXPECT_TRUE(s.build(program, {"--file", "1:0:app.msi=" + s.work + "/" + name + ".bin", "--file",
                                  "1:4:small.txt=" + s.work + "/small.txt", "--file",
                                  "1:4:docs\\readme.txt=" + s.work + "/small.txt"}));
    return program;
  }

  // small.txt stored, and the block "pkg" with the members app.msi of `size` bytes and docs/readme.
  QString compressedSetup(const QString& name, qint64 size = kLarge) {
    BootstrapperRun::writeFile(s.work + "/" + name + ".bin", QByteArray(size, 'M'));
    const QString program = s.work + "/" + name;
    EXPECT_TRUE(s.build(program, {"--file", "1:4:small.txt=" + s.work + "/small.txt", "--file",
                                  QStringLiteral("2:7:KVTdecompress.so=") + KVT_DECOMPRESSOR, "--block",
                                  "2:pkg\\app.lzma", "--member", "app.msi=" + s.work + "/" + name + ".bin",
                                  "--member", "docs/readme=" + s.work + "/small.txt"}));
    return program;
  }

  // Runs `c` in every language into a fresh folder, or into `disk` when one is given (the
  // program's own disk there, which the test does not see).
  void expectTold(const Case& c, const QString& disk = {}) {
    for (const QString& code : kLanguages) {
      SCOPED_TRACE(QString("%1, %2").arg(c.what, code).toStdString());
      s.environment.insert("LC_ALL", code + ".UTF-8");
      const QString x = (disk.isEmpty() ? TestEnv::freshDir(QStringLiteral("x%1").arg(runs++)) : disk) + "/";
      c.arrange(x);
      const QStringList before = TestEnv::snapshot(x);
      ASSERT_TRUE(s.run(c.program, {"/extract:" + x + c.target}));
      EXPECT_EQ(s.exitCode, 1);
      EXPECT_EQ(s.standardError.toStdString(), toldLine(code, x + c.named, c.cause));
      EXPECT_EQ(TestEnv::snapshot(x), before);
    }
  }

  BootstrapperRun s;
  int runs = 0;
};

TEST_F(WriteFailureRunTest, AFullDiskIsToldByItsCause) {
  if (!BootstrapperRun::disksCanBeMounted()) GTEST_SKIP() << "this machine gives no mount namespace";
  const QString stored = storedSetup("stored");
  const QString compressed = compressedSetup("compressed");
  s.disk = TestEnv::freshDir("disk");
  s.diskKind = BootstrapperRun::DiskKind::Full;
  for (const Case& c : {Case{"the folder on a full disk", stored, {}, {}, kNoSpace},
                        Case{"a new folder on a full disk", compressed, "new/deeper/", {}, kNoSpace}})
    expectTold(c, s.disk);
  s.diskKind = BootstrapperRun::DiskKind::Small;
  for (const Case& c : {Case{"a stored entry", stored, {}, "app.msi", kNoSpace},
                        Case{"a stored entry in a new folder", stored, "new/", "new/app.msi", kNoSpace},
                        Case{"a member of the block", compressed, {}, "pkg/app.msi", kNoSpace}})
    expectTold(c, s.disk);
}

TEST_F(WriteFailureRunTest, AReadOnlyDiskIsToldByItsCause) {
  if (!BootstrapperRun::disksCanBeMounted()) GTEST_SKIP() << "this machine gives no mount namespace";
  s.disk = TestEnv::freshDir("disk");
  s.diskKind = BootstrapperRun::DiskKind::ReadOnly;
  for (const Case& c : {Case{"the folder", storedSetup("stored"), {}, {}, kReadOnly},
                        Case{"a new folder", compressedSetup("compressed"), "new/deeper/", {}, kReadOnly}})
    expectTold(c, s.disk);
}

// The limit is the system's (RLIMIT_FSIZE, as `ulimit -f` sets it): a file of exactly that
// size is written whole, one a byte larger is told.
TEST_F(WriteFailureRunTest, AFileLargerThanTheSystemAllowsIsToldByItsCause) {
  s.fileSizeLimit = kSizeLimit;
  const QString storedAtLimit = storedSetup("stored-at-limit", kSizeLimit);
  const QString compressedAtLimit = compressedSetup("compressed-at-limit", kSizeLimit);
  for (const auto& [program, written] :
       {std::pair{storedAtLimit, "app.msi"}, {compressedAtLimit, "pkg/app.msi"}}) {
    SCOPED_TRACE(written);
    const QString x = TestEnv::freshDir(QStringLiteral("at-limit%1").arg(runs++)) + "/";
    ASSERT_TRUE(s.run(program, {"/extract:" + x}));
    EXPECT_EQ(s.exitCode, 0) << s.standardError.toStdString();
    EXPECT_EQ(TestEnv::readFile(x + written), QByteArray(kSizeLimit, program == storedAtLimit ? 'S' : 'M'));
  }
  for (const Case& c :
       {Case{"a stored entry", storedSetup("stored", kSizeLimit + 1), {}, "app.msi", kTooLarge},
        Case{"a member of the block", compressedSetup("compressed", kSizeLimit + 1), "new/",
             "new/pkg/app.msi", kTooLarge}})
    expectTold(c);
}

// The user's own entries are never replaced by one of another kind.
TEST_F(WriteFailureRunTest, AnEntryOfTheUsersOfAnotherKindIsToldByItsCause) {
  const QString stored = storedSetup("stored", 1024);
  const QString compressed = compressedSetup("compressed", 1024);
  const struct {
    const char* what;
    QString program;
    QString path;  // of the user's entry
    bool folder;
  } entries[] = {
      {"a folder at a stored entry's name", stored, "small.txt", true},
      {"a folder at a member's name", compressed, "pkg/app.msi", true},
      {"a file where a stored entry's folder goes", stored, "docs", false},
      {"a file where the block's folder goes", compressed, "pkg", false},
      {"a file where a member's folder goes", compressed, "pkg/docs", false},
  };
  for (const auto& entry : entries) {
    // A file of the user's that a stored entry replaces, maybe before the failure: it comes back.
    const auto arrange = [&](const QString& x) {
      BootstrapperRun::writeFile(x + entry.path + (entry.folder ? "/mine.txt" : ""), "mine");
      BootstrapperRun::writeFile(x + "app.msi", "user's package");
    };
    const int cause = entry.folder ? kFolderAtThatName : kFileWhereFolderGoes;
    expectTold({entry.what, entry.program, {}, entry.path, cause, arrange});
  }
}

// A folder the user may not write into, as another user's is.
TEST_F(WriteFailureRunTest, AFolderClosedToTheUserIsToldByItsCause) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  const auto closed = [](const QString& x) { ASSERT_EQ(::chmod(QFile::encodeName(x).constData(), 0555), 0); };
  for (const Case& c :
       {Case{"the folder", storedSetup("stored", 1024), {}, {}, kAccessDenied, closed},
        Case{"a new folder", compressedSetup("compressed", 1024), "new/", {}, kAccessDenied, closed}})
    expectTold(c);
}

// A folder within the folder may be another disk (a mount point, as a data disk of the user's
// is): the entries that go into it are written as any others.
TEST_F(WriteFailureRunTest, AFolderOnAnotherDiskWithinTheFolderTakesItsEntries) {
  if (!BootstrapperRun::disksCanBeMounted()) GTEST_SKIP() << "this machine gives no mount namespace";
  s.diskKind = BootstrapperRun::DiskKind::Small;
  for (const auto& [program, folder] :
       {std::pair{storedSetup("stored", 1024), "docs"}, {compressedSetup("compressed", 1024), "pkg"}}) {
    SCOPED_TRACE(folder);
    const QString x = TestEnv::freshDir(QStringLiteral("x%1").arg(runs++)) + "/";
    s.disk = x + folder;
    ASSERT_TRUE(QDir().mkpath(s.disk));
    ASSERT_TRUE(s.run(program, {"/extract:" + x}));
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.standardError.toStdString(), "");
    EXPECT_EQ(TestEnv::readFile(x + "small.txt"), "small");
  }
}

}  // namespace
