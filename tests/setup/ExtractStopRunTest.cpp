#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "BootstrapperRun.h"
#include "SetupTexts.h"
#include "TestEnv.h"

namespace {

// Large enough that each step lasts long enough to be caught midway.
constexpr qint64 kLarge = 128 * 1024 * 1024;

// "/extract:" stopped by a signal, as a user does with Ctrl-C, while it checks the digest,
// copies a large stored entry or unpacks a block: it ends at once with 255, says so, and
// leaves the folder as it was.
class ExtractStopRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QByteArray noise(kLarge, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (char& byte : noise) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      byte = char(state);
    }
    BootstrapperRun::writeFile(s.work + "/large.bin", noise);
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
    EXPECT_TRUE(
        s.build(program, {"--file", QStringLiteral("2:7:KVTdecompress.so=") + KVT_DECOMPRESSOR, "--block",
                          "2:pkg\\app.lzma", "--member", "app.msi=" + s.work + "/large.bin"}));
    return program;
  }

  // The user's own entries at the setup's names, and beside them.
  static void userFolder(const QString& x) {
    ASSERT_TRUE(QDir().mkpath(x + "pkg/empty"));
    BootstrapperRun::writeFile(x + "app.msi", "user's package");
    BootstrapperRun::writeFile(x + "pkg/app.msi", "user's member");
    BootstrapperRun::writeFile(x + "KVTdecompress.so", "user's library");
  }

  // A file of the extraction written in part, not yet at its name.
  static bool stagedInPart(const QString& x) {
    QDirIterator it(x, {".kvt-*"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const qint64 size = QFileInfo(it.next()).size();
      if (size > kLarge / 16 && size < kLarge) return true;
    }
    return false;
  }

  // The program reads its own file for the digest, and has not read all of it.
  static bool digestInPart(const QProcess& setup, const QString& program) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(setup.processId());
    const qint64 size = QFileInfo(program).size();
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
      if (QFileInfo(fds + "/" + fd).symLinkTarget() != QFileInfo(program).canonicalFilePath()) continue;
      const QString info =
          BootstrapperRun::readFile(QStringLiteral("/proc/%1/fdinfo/%2").arg(setup.processId()).arg(fd));
      const qint64 position = info.section('\n', 0, 0).section(':', 1).trimmed().toLongLong();
      if (position > 0 && position < size) return true;
    }
    return false;
  }

  // Looks often, as the steps are short; true once `midway` holds while the program runs.
  static bool caughtMidway(QProcess& setup, const std::function<bool(const QProcess&)>& midway) {
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired() && !setup.waitForFinished(1))
      if (midway(setup)) return true;
    return false;
  }

  // Runs "/extract:<target>" and sends `number` while `midway` holds, the program held still
  // meanwhile so that it cannot finish first; a run that finished before it was caught
  // midway is run again. False when no run was caught.
  bool stopMidway(const QString& program, const QString& x, const QString& target, bool users, int number,
                  const std::function<bool(const QProcess&)>& midway) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (QFileInfo::exists(x)) EXPECT_TRUE(QDir(x).removeRecursively());
      EXPECT_TRUE(QDir().mkpath(x));
      if (users) userFolder(x);
      m_before = TestEnv::snapshot(x);
      auto setup = s.start(program, {"/extract:" + target});
      const bool caught = caughtMidway(*setup, midway);
      const pid_t pid = pid_t(setup->processId());
      if (caught && ::kill(pid, SIGSTOP) == 0) {
        const bool still = midway(*setup);
        if (still) ::kill(pid, number);
        ::kill(pid, SIGCONT);
        EXPECT_TRUE(s.finish(*setup));
        if (still) return true;
      } else {
        EXPECT_TRUE(s.finish(*setup));
      }
    }
    return false;
  }

  // The lines the setup wrote on standard error, without Qt's own notes.
  QStringList setupLines() const {
    QStringList lines;
    for (const QString& line : s.standardError.split('\n', Qt::SkipEmptyParts))
      if (!line.startsWith("QStandardPaths:") && !line.contains("propagateSizeHints")) lines << line;
    return lines;
  }

  BootstrapperRun s;
  QStringList m_before;
};

TEST_F(ExtractStopRunTest, AStopInEveryStepEndsAt255AndLeavesTheFolderAsItWas) {
  const QString digested = storedSetup("digested", {"--md5"});
  const QString stored = storedSetup("stored");
  const QString compressed = compressedSetup();
  const struct {
    const char* step;
    QString program;
    int number;
    bool digest;
  } steps[] = {
      {"digest", digested, SIGINT, true},
      {"large copy", stored, SIGTERM, false},
      {"block", compressed, SIGHUP, false},
  };
  int n = 0;
  for (const auto& step : steps) {
    for (const bool users : {false, true}) {
      SCOPED_TRACE(
          QString("%1, %2").arg(step.step, users ? "the user's folder" : "a new folder").toStdString());
      const QString x = TestEnv::sandbox() + "/stop" + QString::number(n++) + "/";
      const QString target = users ? x : x + "new/";
      const bool caught = stopMidway(step.program, x, target, users, step.number, [&](const QProcess& setup) {
        return step.digest ? digestInPart(setup, step.program) : stagedInPart(x);
      });
      ASSERT_TRUE(caught);
      EXPECT_EQ(s.exitCode, 255) << s.standardError.toStdString();
      EXPECT_EQ(setupLines(), QStringList{"The extraction was cancelled."});
      EXPECT_EQ(TestEnv::snapshot(x), m_before);
    }
  }
}

TEST_F(ExtractStopRunTest, AStoppedExtractionSaysSoInEveryLanguage) {
  const QString program = storedSetup("stored");
  for (const QString& code : SetupTexts::kLanguages) {
    SCOPED_TRACE(code.toStdString());
    s.environment.insert("LC_ALL", code + ".UTF-8");
    const QString x = TestEnv::sandbox() + "/stop-" + code + "/";
    ASSERT_TRUE(stopMidway(program, x, x, true, SIGINT, [&](const QProcess&) { return stagedInPart(x); }));
    EXPECT_EQ(s.exitCode, 255);
    EXPECT_EQ(setupLines(), QStringList{SetupTexts::text(code, 277)});
    EXPECT_EQ(TestEnv::snapshot(x), m_before);
  }
}

}  // namespace
