#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <thread>

#include "LoggingFixture.h"
#include "QtMessages.h"
#include "TestEnv.h"
#include "frmDebug.h"
#include "modLumasetCommon.h"

namespace {

// Qt speaks from threads of its own; the program's log takes its messages.
class LogMessageThreads : public LoggingFixture {
 protected:
  void TearDown() override {
    qInstallMessageHandler(nullptr);
    LoggingFixture::TearDown();
  }

  static void onAnotherThread(const std::function<void()>& work) {
    std::thread other(work);
    other.join();
  }

  // Lets the event loop run until the log window holds `line` on top.
  static bool windowShowsOnTop(const QString& line) {
    const QDeadlineTimer deadline(20000);
    while (!frmDebug::instance().text().startsWith(line + "\r\n") && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return frmDebug::instance().text().startsWith(line + "\r\n");
  }
};

}  // namespace

TEST_F(LogMessageThreads, QtsMessageOfAnotherThreadReachesTheLogFile) {
  gLogFile = QDir(TestEnv::sandbox()).filePath("threads.log");
  QtMessages::sendTo(&LogMessage);
  onAnotherThread([] { qWarning("a note of Qt's"); });
  QFile file(gLogFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("08:12:26 14:05:09: a note of Qt's\r\n"));
}

// The window is the application thread's: the worker only hands it the line.
TEST_F(LogMessageThreads, QtsMessageOfAnotherThreadReachesTheWindowThroughItsOwnThread) {
  frmDebug::instance();
  QtMessages::sendTo(&LogMessage);
  onAnotherThread([] { qWarning("a window note of Qt's"); });
  EXPECT_FALSE(frmDebug::instance().text().contains("a window note of Qt's"));
  EXPECT_TRUE(windowShowsOnTop("08:12:26 14:05:09: a window note of Qt's"));
}
