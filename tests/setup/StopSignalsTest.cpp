#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QSignalSpy>
#include <csignal>

#include "StopSignals.h"
#include "TestEnv.h"

namespace {

constexpr char kHelperVariable[] = "KVT_STOP_SIGNALS_HELPER";

// Lets the event loop run until `spy` has caught a signal.
bool caught(QSignalSpy& spy) {
  const QDeadlineTimer deadline(20000);
  while (spy.isEmpty() && !deadline.hasExpired()) spy.wait(20);
  return !spy.isEmpty();
}

}  // namespace

// The second process: the handlers it installs stay with it, not with the test program.
TEST(StopSignalsProcess, InstancesOneAfterAnotherHelper) {
  if (qEnvironmentVariableIsEmpty(kHelperVariable)) GTEST_SKIP() << "only run as the second process";
  StopSignals::catchEarly();
  {
    StopSignals first;
    QSignalSpy stops(&first, &StopSignals::stopRequested);
    ::raise(SIGTERM);
    EXPECT_TRUE(first.received());
    EXPECT_TRUE(caught(stops));
  }
  // After the run a stop ends nothing, and is kept for a run made later.
  ::raise(SIGINT);
  {
    StopSignals second;
    QSignalSpy stops(&second, &StopSignals::stopRequested);
    EXPECT_TRUE(second.received());
    EXPECT_TRUE(caught(stops));
  }
  StopSignals third;
  EXPECT_FALSE(third.received());
  QSignalSpy stops(&third, &StopSignals::stopRequested);
  ::raise(SIGHUP);
  EXPECT_TRUE(caught(stops));
}

TEST(StopSignalsProcess, EachInstanceMadeAfterAnotherCatchesTheStopsOfItsOwnTime) {
  QProcess helper;
  TestEnv::startSelf(helper, "StopSignalsProcess.InstancesOneAfterAnotherHelper", {{kHelperVariable, "1"}});
  ASSERT_TRUE(helper.waitForFinished(60000));
  EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(helper.exitCode(), 0);
}
