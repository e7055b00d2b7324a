#pragma once

#include <QDialog>
#include <atomic>
#include <string>
#include <thread>

#include "ExtractFilesArgs.h"

class QLabel;
class QProgressBar;

// The progress dialog of the carried decompressor: the decompressor runs on a
// worker thread and reports here; Cancel only raises the flag it polls, and the
// dialog stays until the decompressor returns.
class CExtractProgressDlg : public QDialog, public IExtractProgress {
  Q_OBJECT

 public:
  CExtractProgressDlg(ExtractFilesFunction extractFiles, const ExtractFilesArgs& args, const QString& title,
                      QWidget* parent = nullptr);
  ~CExtractProgressDlg() override;

  // A stop the decompressor sees at its next step, as it sees Cancel.
  void setStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

  // Shows the dialog modally until the decompressor returns: -1 when the user
  // pressed Cancel, else the value the decompressor gave.
  int run();

  // Called on the worker thread by the decompressor.
  void begin(uint32_t total) override;
  int step(uint32_t position) override;
  int cancelled() override;
  void writeFailed(int error, const char* member) override;

  // The first write that failed: its errno, 0 when none, and the member's path in the block.
  int writeError() const { return m_writeError; }
  const std::string& failedMember() const { return m_failedMember; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void startWorker();
  void finish();
  int scaled(uint32_t value) const { return int(value >> m_shift); }
  bool showsAMove(uint32_t position) const;

  ExtractFilesFunction m_extractFiles;
  ExtractFilesArgs m_args;
  QLabel* m_status;
  QProgressBar* m_progress;
  std::thread m_worker;
  std::atomic<bool> m_cancel{false};
  const std::atomic<bool>* m_stop = nullptr;
  std::atomic<int> m_shift{0};
  uint32_t m_total = 0;  // the worker's own, with the two below: begin and step run on it alone
  uint32_t m_stride = 1;
  uint32_t m_shown = 0;
  int m_result = 0;
  int m_writeError = 0;
  std::string m_failedMember;
  bool m_started = false;
};
