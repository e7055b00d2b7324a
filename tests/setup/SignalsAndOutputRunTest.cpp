#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "BootstrapperRun.h"
#include "SetupTexts.h"

namespace {

using SetupTexts::text;

constexpr int kCaptionLine = 274;
constexpr int kErrorCaption = 224;
constexpr int kCannotWrite = 278;
constexpr int kTooLarge = 282;
constexpr int kCancelled = 277;

const QString kOptionB = "[GeneralOptions]\r\nOptions=b\r\n";

// What a user reads on standard error is the setup's own words, in every language, and
// nothing of Qt's, also where XDG_RUNTIME_DIR is not set (a cron job, a container, `su`).
// Stop signals are handled as Linux programs handle them: one that comes when the run is
// over ends nothing, and one ignored when the program starts stays ignored.
class SignalsAndOutputRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.environment.remove("XDG_RUNTIME_DIR");
    BootstrapperRun::writeFile(s.work + "/package.msi", "package");
  }

  // The package alone, stored.
  QString storedSetup() {
    const QString program = s.work + "/stored";
    EXPECT_TRUE(s.build(program, {"--file", "1:0:package.msi=" + s.work + "/package.msi"}));
    return program;
  }

  // The package as the member of a compressed block.
  QString compressedSetup() {
    const QString program = s.work + "/compressed";
    EXPECT_TRUE(
        s.build(program, {"--file", QStringLiteral("2:7:KVTdecompress.so=") + KVT_DECOMPRESSOR, "--block",
                          "2:pkg\\package.dat", "--member", "package.msi=" + s.work + "/package.msi"}));
    return program;
  }

  // The package stored, run by the configuration's option "b".
  QString optionBSetup() {
    BootstrapperRun::writeFile(s.work + "/setup.ini", kOptionB.toUtf8());
    const QString program = s.work + "/option-b";
    EXPECT_TRUE(s.build(program, {"--file", "1:0:package.msi=" + s.work + "/package.msi", "--file",
                                  "0:3:setup.ini=" + s.work + "/setup.ini", "--configuration"}));
    return program;
  }

  // An empty folder of this run's.
  QString newFolder(const QString& name) const {
    const QString path = s.work + "/" + name;
    EXPECT_TRUE(QDir().mkpath(path));
    return path;
  }

  // Runs "/extract:" of `program` into a new folder, held while it copies the package, and
  // sends it `number` there. The folder.
  QString stoppedWhileCopying(const QString& program, int number) {
    const QString out = newFolder(QStringLiteral("out-%1").arg(number));
    s.pauseAt = "copy";
    const auto setup = s.start(program, {"/extract:" + out});
    EXPECT_TRUE(BootstrapperRun::waitUntilPaused(*setup));
    BootstrapperRun::resume(*setup, number);
    EXPECT_TRUE(s.finish(*setup));
    return out;
  }

  BootstrapperRun s;
};

TEST_F(SignalsAndOutputRunTest, ACompressedExtractionPrintsNothing) {
  const QString out = newFolder("out");
  ASSERT_TRUE(s.run(compressedSetup(), {"/extract:" + out}));
  EXPECT_EQ(s.exitCode, 0);
  EXPECT_EQ(s.standardError.toStdString(), "");
  EXPECT_EQ(BootstrapperRun::readFile(out + "/pkg/package.msi"), "package");
}

TEST_F(SignalsAndOutputRunTest, AFailedCompressedExtractionPrintsOnlyItsOwnLineInEveryLanguage) {
  // The member does not fit the room the files may take; the decompressor does.
  BootstrapperRun::writeFile(s.work + "/package.msi", QByteArray(2 * 1024 * 1024, 'p'));
  const QString program = compressedSetup();
  s.fileSizeLimit = 1024 * 1024;
  for (const QString& code : SetupTexts::kLanguages) {
    SCOPED_TRACE(code.toStdString());
    s.environment.insert("LC_ALL", code + ".UTF-8");
    const QString out = newFolder("out-" + code);
    ASSERT_TRUE(s.run(program, {"/extract:" + out}));
    EXPECT_EQ(s.exitCode, 1);
    const QString cause = text(code, kCannotWrite, {out + "/pkg/package.msi", text(code, kTooLarge)});
    EXPECT_EQ(s.standardError.toStdString(),
              (text(code, kCaptionLine, {text(code, kErrorCaption), cause}) + "\n").toStdString());
  }
}

TEST_F(SignalsAndOutputRunTest, ARunUnderOptionBPrintsNothing) {
  s.addMsiDll(3, 1, 4000, 0);
  ASSERT_TRUE(s.run(optionBSetup(), {}));
  EXPECT_EQ(s.exitCode, 0);
  EXPECT_EQ(s.standardError.toStdString(), "");
  EXPECT_TRUE(s.installerArguments().startsWith("/i\n"));
}

TEST_F(SignalsAndOutputRunTest, AStopWhenTheRunIsOverEndsNothing) {
  const QString program = compressedSetup();
  s.pauseAt = "exit";
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(number);
    const QString out = newFolder(QStringLiteral("out-%1").arg(number));
    const auto setup = s.start(program, {"/extract:" + out});
    ASSERT_TRUE(BootstrapperRun::waitUntilPaused(*setup));
    BootstrapperRun::resume(*setup, number);
    ASSERT_TRUE(s.finish(*setup));
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.standardError.toStdString(), "");
    EXPECT_EQ(BootstrapperRun::readFile(out + "/pkg/package.msi"), "package");
  }
}

// Under `nohup`, or as a script's background job, the stop does not reach the run.
TEST_F(SignalsAndOutputRunTest, AStopSignalIgnoredAtStartStaysIgnored) {
  const QString program = storedSetup();
  for (const int number : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    s.ignoredSignals = {number};
    const QString out = stoppedWhileCopying(program, number);
    EXPECT_EQ(s.exitCode, 0);
    EXPECT_EQ(s.standardError.toStdString(), "");
    EXPECT_EQ(BootstrapperRun::readFile(out + "/package.msi"), "package");
  }
}

TEST_F(SignalsAndOutputRunTest, TheSameStopNotIgnoredCancelsTheRun) {
  const QString program = storedSetup();
  for (const int number : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(number);
    const QString out = stoppedWhileCopying(program, number);
    EXPECT_EQ(s.exitCode, 255);
    EXPECT_EQ(s.standardError.toStdString(), (text("en", kCancelled) + "\n").toStdString());
    EXPECT_TRUE(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
  }
}

// A launcher may start the program with standard input, output and error closed: the pipe
// that carries the stops must not take their numbers, which are the standard ones again.
TEST_F(SignalsAndOutputRunTest, StartedWithTheStandardDescriptorsClosedTheyAreLeftToStandardUse) {
  s.standardDescriptorsClosed = true;
  const QString program = storedSetup();
  s.pauseAt = "copy";
  const auto setup = s.start(program, {"/extract:" + newFolder("out")});
  ASSERT_TRUE(BootstrapperRun::waitUntilPaused(*setup));
  for (const int fd : {0, 1, 2})
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/%2").arg(setup->processId()).arg(fd))
                  .symLinkTarget()
                  .toStdString(),
              "/dev/null")
        << fd;
  BootstrapperRun::resume(*setup);
  ASSERT_TRUE(s.finish(*setup));
  EXPECT_EQ(s.exitCode, 0);
}

}  // namespace
