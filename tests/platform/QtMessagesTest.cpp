/*
 * Tests QtMessages::sendTo. Each non-fatal kind of Qt message reaches the sink as Qt's formatted
 * line, on the thread that raised it. With a null sink, messages are dropped, but a fatal one
 * still prints and ends the process. The fatal cases start this test program again as a child with
 * an environment variable set, so DroppingHelper acts only there.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <mutex>
#include <thread>

#include "QtMessages.h"

namespace {

Q_LOGGING_CATEGORY(kvtTest, "kvt.test")

constexpr char kDroppingVariable[] = "KVT_QT_MESSAGES_DROPPING";

struct Taken {
  QString line;
  std::thread::id thread;
};

// Messages may come from worker threads, so the record is guarded by this lock.
std::mutex takenLock;

QList<Taken>& taken() {
  static QList<Taken> lines;
  return lines;
}

void take(const QString& line) {
  const std::scoped_lock lock(takenLock);
  taken().append({line, std::this_thread::get_id()});
}

QStringList takenLines() {
  const std::scoped_lock lock(takenLock);
  QStringList lines;
  for (const Taken& one : taken()) lines << one.line;
  return lines;
}

class QtMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    taken().clear();
    QtMessages::sendTo(&take);
  }
  // Qt's own handler again, for the tests after this one.
  void TearDown() override { qInstallMessageHandler(nullptr); }
};

// How this test program ended, run again as a program whose Qt messages are dropped, and
// what it wrote on standard error (its sandbox lies in this one's temporary folder).
struct DroppingRun {
  QProcess::ExitStatus status = QProcess::NormalExit;
  QString standardError;
};

DroppingRun runDropping() {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kDroppingVariable, "1");
  child.setProcessEnvironment(environment);
  // The filter runs only DroppingHelper, which skips itself in the parent, where the variable is
  // unset.
  child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QtMessagesProcess.DroppingHelper"});
  EXPECT_TRUE(child.waitForFinished(60000));
  return {child.exitStatus(), QString::fromLocal8Bit(child.readAllStandardError())};
}

}  // namespace

TEST_F(QtMessagesTest, EachKindButFatalReachesTheSinkAsTheLineQtWouldPrint) {
  qDebug("a debug note");
  qInfo("an info note");
  qWarning("a warning");
  qCritical("a critical note");
  // A message of a category is prefixed with the category's name.
  qCWarning(kvtTest, "a note of a category");
  EXPECT_EQ(takenLines(), (QStringList{"a debug note", "an info note", "a warning", "a critical note",
                                       "kvt.test: a note of a category"}));
}

TEST_F(QtMessagesTest, AMessageOfAnotherThreadReachesTheSinkOnThatThread) {
  std::thread::id speaker;
  std::thread other([&] {
    speaker = std::this_thread::get_id();
    qWarning("from a worker");
  });
  other.join();
  const std::scoped_lock lock(takenLock);
  ASSERT_EQ(taken().size(), 1);
  EXPECT_EQ(taken().at(0).line, "from a worker");
  // The sink ran on the speaking thread itself, not on the test's thread.
  EXPECT_EQ(taken().at(0).thread, speaker);
}

// The second process: its Qt messages are dropped, and then a fatal one comes.
TEST(QtMessagesProcess, DroppingHelper) {
  if (qEnvironmentVariableIsEmpty(kDroppingVariable)) GTEST_SKIP() << "only run as the dropping process";
  QtMessages::sendTo(nullptr);
  qDebug("dropped debug note");
  qInfo("dropped info note");
  qWarning("dropped warning");
  qCritical("dropped critical note");
  // qFatal aborts the process, which QProcess reports as a crash exit.
  qFatal("a fatal note");
}

TEST(QtMessagesProcess, WithNoSinkQtsMessagesAreNotPrinted) {
  const DroppingRun run = runDropping();
  EXPECT_FALSE(run.standardError.contains("dropped")) << run.standardError.toStdString();
}

TEST(QtMessagesProcess, AFatalMessageIsStillPrintedAndEndsTheProgram) {
  const DroppingRun run = runDropping();
  EXPECT_EQ(run.status, QProcess::CrashExit);
  // Splitting into lines checks that the fatal text stands as a line of its own.
  EXPECT_TRUE(run.standardError.split('\n').contains("a fatal note")) << run.standardError.toStdString();
}
