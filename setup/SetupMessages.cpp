/*
 * Turns the setup's failures into texts from SetupStrings: setupText fills a pattern's
 * placeholders in order, each Show function puts its text in a box, and each Report function
 * writes it as one line on standard error. A write failure names the path and a cause, taken from
 * a setup text for errno values whose meaning changes when writing, otherwise from the system's
 * text for that errno.
 */
#include "SetupMessages.h"

#include <QFileInfo>
#include <cerrno>
#include <cstdio>

#include "DownloadErrors.h"
#include "MessageBox.h"
#include "SetupStrings.h"

namespace {

constexpr int kOptionsCaption = 140;
constexpr int kUsageText = 144;
constexpr int kCorrupted = 129;
constexpr int kReadError = 132;
constexpr int kExtractError = 133;
constexpr int kUnsafeFolder = 220;
constexpr int kFolderStillBusy = 221;
constexpr int kCannotStart = 223;
constexpr int kErrorCaption = 224;
constexpr int kProgramsNotAllowed = 227;
constexpr int kPointTmpdirElsewhere = 228;
constexpr int kCaptionLine = 274;
constexpr int kExtractionCancelled = 277;
constexpr int kCannotWrite = 278;
constexpr int kFolderAtThatName = 279;
constexpr int kFileWhereFolderGoes = 280;
constexpr int kNoFreeTemporaryName = 281;
constexpr int kFileTooLarge = 282;
constexpr int kLinkWhereFolderGoes = 283;

// Only codes 2 and 5 have their own text; every other code falls back to the extraction-error
// text.
int archiveErrorText(int code) {
  switch (code) {
    case 2:
      return kReadError;
    case 5:
      return kCorrupted;
    default:
      return kExtractError;
  }
}

// The causes only writing meets, or that mean something else when writing than
// when a download looks for its file; 0 for the others.
int writeOnlyCause(int error) {
  switch (error) {
    case EISDIR:
      return kFolderAtThatName;
    case ENOTDIR:
      return kFileWhereFolderGoes;
    case EEXIST:  // every temporary name tried was taken
      return kNoFreeTemporaryName;
    case EFBIG:
      return kFileTooLarge;
    case ELOOP:
      return kLinkWhereFolderGoes;
    default:
      return 0;
  }
}

// Any errno that writeOnlyCause leaves at 0 is described by systemErrorText instead.
QString writeCause(int error) {
  if (const int text = writeOnlyCause(error)) return SetupStrings::text(text);
  return systemErrorText(error);
}

void reportOnStandardError(const QString& text) {
  // Written in the local 8-bit encoding, so the locale decides how characters reach the terminal,
  // with one newline per message.
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

void ShowUsageBox(const QString& programPath) {
  const QString fileName = QFileInfo(programPath).fileName();
  // Only the last extension is cut for the caption: "setup.tar.exe" gives "setup.tar", and a name
  // with no dot stays whole.
  const qsizetype dot = fileName.lastIndexOf('.');
  const QString baseName = dot < 0 ? fileName : fileName.left(dot);
  MsgBox(setupText(kUsageText, {fileName}), MsgBoxStyle::Information | MsgBoxStyle::WholeLines,
         setupText(kOptionsCaption, {baseName}));
}

// The caption the user's own system would give an error box, in the setup's language.
void ShowSetupError(const QString& text) {
  MsgBox(text, MsgBoxStyle::Critical, SetupStrings::text(kErrorCaption));
}

void ShowArchiveError(int code) { ShowSetupError(SetupStrings::text(archiveErrorText(code))); }

QString setupText(int id, const QStringList& values) {
  const QString pattern = SetupStrings::text(id);
  QString text;
  qsizetype next = 0;
  // For example, the pattern "Cannot write %s: %s%%" with values {"/a", "full"} gives "Cannot
  // write /a: full%".
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    // kind is the character after a '%', or null when this character is no '%' or the '%' ends the
    // pattern, so a trailing '%' is copied as it stands.
    const QChar kind = i + 1 < pattern.size() && pattern[i] == '%' ? pattern[i + 1] : QChar();
    if (kind == '%') {
      text += '%';
      ++i;
    } else if ((kind == 's' || kind == 'd') && next < values.size()) {
      text += values[next++];
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

QString captionLine(const QString& caption, const QString& text) {
  return setupText(kCaptionLine, {caption, text});
}

void ReportCaptioned(const QString& caption, const QString& text) {
  reportOnStandardError(captionLine(caption, text));
}

void ShowNoExecError(const QString& folder) {
  // The two texts stand on separate lines of one box.
  ShowSetupError(setupText(kProgramsNotAllowed, {folder}) + '\n' + SetupStrings::text(kPointTmpdirElsewhere));
}

void ShowCannotStart(const QString& program) { ShowSetupError(setupText(kCannotStart, {program})); }

void ShowUnsafeFolderError(const QString& folder) { ShowSetupError(setupText(kUnsafeFolder, {folder})); }

void ReportArchiveError(int code) { reportOnStandardError(SetupStrings::text(archiveErrorText(code))); }

QString writeFailureText(int error, const QString& path) {
  return setupText(kCannotWrite, {path, writeCause(error)});
}

void ShowWriteFailure(int error, const QString& path) { ShowSetupError(writeFailureText(error, path)); }

void ReportWriteFailure(int error, const QString& path) {
  reportOnStandardError(writeFailureText(error, path));
}

void ReportFolderStillBusy(const QString& folder) {
  reportOnStandardError(setupText(kFolderStillBusy, {folder}));
}

void ReportExtractionCancelled() { reportOnStandardError(SetupStrings::text(kExtractionCancelled)); }
