#pragma once

#include <gtest/gtest.h>

#include <QDateTime>

#include "modLumasetCommon.h"

// Logging on, to no file, stamped with a fixed time; off again after each case.
class LoggingFixture : public ::testing::Test {
 protected:
  static QDateTime fixedTime() { return QDateTime(QDate(2026, 12, 8), QTime(14, 5, 9)); }

  void SetUp() override {
    gLogging = true;
    gLogFile.clear();
    setLogClock(fixedTime);
  }
  void TearDown() override {
    gLogging = false;
    gLogFile.clear();
  }
};
