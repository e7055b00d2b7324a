#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BootstrapperRun.h"
#include "SetupTexts.h"
#include "TestEnv.h"

namespace {

// Three pieces of the kernel's copy, so that a copy can be caught between two of them.
constexpr qint64 kLarge = 40 * 1024 * 1024;
constexpr qint64 kMember = 6 * 1024 * 1024;

// "/extract:" stopped by a signal, as users and service managers stop it, at every step of its
// run: while it checks the digest, copies a stored entry, unpacks the block or puts everything
// in place. The program holds itself still at the step (KVT_TEST_PAUSE_AT), so the test never
// races it. It ends at once with 255, says so, and leaves the folder as it was.
class ExtractStopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BootstrapperRun::writeFile(s.work + "/large.bin", QByteArray(kLarge, 'L'));
    BootstrapperRun::writeFile(s.work + "/member.bin", QByteArray(kMember, 'M'));
    BootstrapperRun::writeFile(s.work + "/small.txt", "small");
  }

  QString storedSetup(const QString& name, const QStringList& more = {}) {
    const QString program = s.work + "/" + name;
    EXPECT_TRUE(s.build(program, QStringList{"--file", "1:0:app.msi=" + s.work + "/large.bin", "--file",
                                             "1:4:small.txt=" + s.work + "/small.txt"} +
                                     more));
    return program;
  }

  QString compressedSetup() {
    const QString program = s.work + "/compressed";
    EXPECT_TRUE(s.build(program, {"--file", "1:4:small.txt=" + s.work + "/small.txt", "--file",
                                  QStringLiteral("2:7:KVTdecompress.so=") + KVT_DECOMPRESSOR, "--block",
                                  "2:pkg\\app.lzma", "--member", "app.msi=" + s.work + "/member.bin",
                                  "--member", "docs/readme=" + s.work + "/small.txt"}));
    return program;
  }

  // The user's own entries at the setup's names, and beside them.
  static void userFolder(const QString& x) {
    ASSERT_TRUE(QDir().mkpath(x + "pkg/empty"));
    BootstrapperRun::writeFile(x + "app.msi", "user's package");
    BootstrapperRun::writeFile(x + "small.txt", "user's small");
    BootstrapperRun::writeFile(x + "pkg/app.msi", "user's member");
    BootstrapperRun::writeFile(x + "KVTdecompress.so", "user's library");
  }

  // Runs "/extract:<target>", lets it pass `step` `passes` times and sends `number` while it
  // stands there the last time; true when it never stood there again.
  bool stopAt(const QString& program, const QString& target, const QString& step, int passes, int number) {
    s.pauseAt = step;
    const auto setup = s.start(program, {"/extract:" + target});
    for (int pass = 1; pass < passes; ++pass) {
      if (!BootstrapperRun::waitUntilPaused(*setup)) return false;
      BootstrapperRun::resume(*setup);
    }
    if (!BootstrapperRun::waitUntilPaused(*setup)) return false;
    BootstrapperRun::resume(*setup, number);
    const bool pausedAgain = BootstrapperRun::waitUntilPaused(*setup);
    if (pausedAgain) BootstrapperRun::resume(*setup);
    s.finish(*setup);
    return !pausedAgain;
  }

  BootstrapperRun s;
};

TEST_F(ExtractStopRunTest, AStopAtEveryStepEndsAt255AndLeavesTheFolderAsItWas) {
  const QString digested = storedSetup("digested", {"--md5"});
  const QString stored = storedSetup("stored");
  const QString compressed = compressedSetup();
  const struct {
    const char* step;
    QString program;
    int passes[2];  // into a new folder, into the user's
  } steps[] = {
      {"digest", digested, {3, 3}},
      {"copy", stored, {2, 2}},
      {"block", compressed, {2, 2}},
      // A new folder goes in place with one move; the user's takes one an entry.
      {"place", compressed, {1, 3}},
      {"place", stored, {1, 2}},
  };
  const int numbers[] = {SIGINT, SIGTERM, SIGHUP};
  int n = 0;
  for (const auto& step : steps) {
    for (const bool users : {false, true}) {
      const int number = numbers[n % 3];
      SCOPED_TRACE(QString("%1, %2, signal %3")
                       .arg(step.step, users ? "the user's folder" : "a new folder")
                       .arg(number)
                       .toStdString());
      const QString x = TestEnv::freshDir("stop" + QString::number(n++)) + "/";
      if (users) userFolder(x);
      const QStringList before = TestEnv::snapshot(x);
      EXPECT_TRUE(stopAt(step.program, users ? x : x + "new/deeper/", step.step, step.passes[users], number));
      EXPECT_EQ(s.exitCode, 255) << s.standardError.toStdString();
      EXPECT_EQ(s.standardError, "The extraction was cancelled.\n");
      EXPECT_EQ(TestEnv::snapshot(x), before);
    }
  }
}

TEST_F(ExtractStopRunTest, AStoppedExtractionSaysSoInEveryLanguage) {
  const QString program = storedSetup("stored");
  for (const QString& code : SetupTexts::kLanguages) {
    SCOPED_TRACE(code.toStdString());
    s.environment.insert("LC_ALL", code + ".UTF-8");
    const QString x = TestEnv::freshDir("stop-" + code) + "/";
    userFolder(x);
    const QStringList before = TestEnv::snapshot(x);
    EXPECT_TRUE(stopAt(program, x, "copy", 2, SIGINT));
    EXPECT_EQ(s.exitCode, 255);
    EXPECT_EQ(s.standardError, SetupTexts::text(code, 277) + "\n");
    EXPECT_EQ(TestEnv::snapshot(x), before);
  }
}

// However many entries stand to be placed, a stop while they are is seen at the next one: the
// pass stops there and everything placed goes back.
TEST_F(ExtractStopRunTest, AStopWhileManyEntriesArePlacedUndoesThemAll) {
  constexpr int kEntries = 20000;
  QStringList items;
  const QString sources = s.work + "/many/";
  ASSERT_TRUE(QDir().mkpath(sources));
  for (int i = 0; i < kEntries; ++i) {
    const QString name = QStringLiteral("f%1").arg(i);
    QFile file(sources + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(name.toUtf8());
    items << "--file"
          << "1:4:" + name + "=" + sources + name;
  }
  const QString program = s.work + "/many-setup";
  ASSERT_TRUE(s.build(program, items));
  const QString x = TestEnv::freshDir("many") + "/";
  // An existing folder takes one move an entry.
  BootstrapperRun::writeFile(x + "f0", "user's f0");
  const QStringList before = TestEnv::snapshot(x);
  EXPECT_TRUE(stopAt(program, x, "place", 3, SIGTERM));
  EXPECT_EQ(s.exitCode, 255) << s.standardError.toStdString();
  EXPECT_EQ(TestEnv::snapshot(x), before);
}

}  // namespace
