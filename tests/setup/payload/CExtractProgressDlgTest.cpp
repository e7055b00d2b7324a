#include <gtest/gtest.h>

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <climits>
#include <vector>

#include "CExtractProgressDlg.h"

namespace {

constexpr uint32_t kPositionsShown = 1000;

uint32_t g_total = 0;
std::vector<uint32_t> g_steps;

int beginAndStepHalfway(ExtractFilesArgs* args) {
  args->progress->begin(g_total);
  args->progress->step(g_total / 2);
  return 7;
}

int beginAndStepEveryPosition(ExtractFilesArgs* args) {
  args->progress->begin(g_total);
  for (uint32_t position = 0; position <= g_total; ++position) args->progress->step(position);
  return 0;
}

int beginAndStepThrough(ExtractFilesArgs* args) {
  args->progress->begin(g_total);
  for (const uint32_t position : g_steps) args->progress->step(position);
  return 0;
}

// Counts the updates queued to an object: each one wakes the window's thread.
class QueuedUpdates : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall) ++count;
    return false;
  }
};

QProgressBar* barOf(const CExtractProgressDlg& dialog) {
  return dialog.findChild<QProgressBar*>("progress1035");
}

TEST(CExtractProgressDlgTest, ShowsTheDecompressorsProgressAndGivesItsResult) {
  // The bar's range is an int: totals above it are scaled down, never wrapped.
  const struct {
    uint32_t total;
    int maximum;
  } cases[] = {
      {1000, 1000}, {uint32_t(INT_MAX), INT_MAX}, {uint32_t(INT_MAX) + 1, 1 << 30}, {UINT32_MAX, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    g_total = c.total;
    ExtractFilesArgs args{};
    CExtractProgressDlg dialog(beginAndStepHalfway, args, "Setup");
    EXPECT_EQ(dialog.run(), 7);
    EXPECT_EQ(dialog.windowTitle(), "Setup");
    EXPECT_EQ(dialog.findChild<QLabel*>("static1034")->text(), "Extracting files from archive...");
    const auto* bar = barOf(dialog);
    EXPECT_EQ(bar->maximum(), c.maximum);
    EXPECT_EQ(bar->value(), c.maximum / 2);
  }
}

// A step a file: the bar takes every position it can show, the last one too, and the window is
// woken no more often than that.
TEST(CExtractProgressDlgTest, SteppingThroughEveryPositionWakesTheWindowOnlyForMovesTheBarShows) {
  for (const uint32_t total : {999u, kPositionsShown, kPositionsShown + 1, 100000u, 100999u}) {
    SCOPED_TRACE(total);
    g_total = total;
    ExtractFilesArgs args{};
    CExtractProgressDlg dialog(beginAndStepEveryPosition, args, "Setup");
    QProgressBar* bar = barOf(dialog);
    QueuedUpdates updates;
    bar->installEventFilter(&updates);
    std::vector<int> shown{0};
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { shown.push_back(value); });
    EXPECT_EQ(dialog.run(), 0);
    EXPECT_EQ(bar->value(), int(total));
    // The range first, then at most one update a position the bar shows.
    EXPECT_LE(updates.count, int(kPositionsShown) + 1);
    const int widestMove = int((total + kPositionsShown - 1) / kPositionsShown);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(shown[i] - shown[i - 1], widestMove) << shown[i];
  }
}

// The decompressor may start over: a step back shows, however short.
TEST(CExtractProgressDlgTest, AStepBackShows) {
  const struct {
    const char* what;
    uint32_t back;
  } cases[] = {{"to the start", 10}, {"by less than a position the bar shows", 49950}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_total = 100000;
    g_steps = {50000, c.back};
    ExtractFilesArgs args{};
    CExtractProgressDlg dialog(beginAndStepThrough, args, "Setup");
    EXPECT_EQ(dialog.run(), 0);
    EXPECT_EQ(barOf(dialog)->value(), int(c.back));
  }
}

// The end fills the bar, on either side of the int's range, and so does a position reported past
// it.
TEST(CExtractProgressDlgTest, TheEndFillsTheBarWhateverTheTotal) {
  const struct {
    uint32_t total;
    uint32_t last;
    int maximum;
  } cases[] = {{uint32_t(INT_MAX), uint32_t(INT_MAX), INT_MAX},
               {uint32_t(INT_MAX) + 1, uint32_t(INT_MAX) + 1, 1 << 30},
               {UINT32_MAX, UINT32_MAX, INT_MAX},
               {100000, 100001, 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    g_total = c.total;
    g_steps = {c.total - 1, c.last};
    ExtractFilesArgs args{};
    CExtractProgressDlg dialog(beginAndStepThrough, args, "Setup");
    EXPECT_EQ(dialog.run(), 0);
    EXPECT_EQ(barOf(dialog)->maximum(), c.maximum);
    EXPECT_EQ(barOf(dialog)->value(), c.maximum);
  }
}

}  // namespace
