/*
 * Shared helpers: checked number parsing, splitting a command line, reading local files off the
 * clipboard, making the program's temporary folder and registry-style root, logging, and opening a
 * file with the desktop's associated program. commonInit fills gTempDir and gRegRoot; before it
 * succeeds both are empty. LogMessage writes only while gLogging is set, and a non-empty gLogFile
 * sends its lines to that file instead of the debug window.
 */
#include "modLumasetCommon.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <limits>

#include "Ansi.h"
#include "frmDebug.h"
#include "modFileSystem.h"

// Ends with "/" once commonInit has succeeded.
QString gTempDir;
QString gRegRoot;
std::atomic<bool> gLogging{false};
QString gLogFile;

namespace {

const QString kFileDescription = QStringLiteral("Vondir Submit");
const QString kProductName = QStringLiteral("Pelva Skyplain Vondir Dravmit");

// A function-local static, built on first use, so LogMessage can call it at any time and
// setLogClock can replace it.
std::function<QDateTime()>& logClock() {
  static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
  return clock;
}

// The file is opened for each line, so no handle stays open; a line is dropped silently when the
// file cannot be opened.
void appendToLogFile(const QString& line) {
  QFile file(gLogFile);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
  file.write(toAnsi(line + QStringLiteral("\r\n")));
}

// Makes only the last level: mkdir fails when the parent folder is missing.
bool makeFolder(const QString& path) { return PathExists(path, true) || QDir().mkdir(path); }

// The desktop's opener for a file type; empty when no program is associated.
QString associatedProgram(const QString& file) {
  const QString mime = QMimeDatabase().mimeTypeForFile(file).name();
  if (QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty()) return {};
  QProcess query;
  query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), mime});
  // A query still running after 5 seconds counts as no association.
  if (!query.waitForFinished(5000)) return {};
  return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

}  // namespace

std::optional<double> finiteNumber(const QString& text) {
  bool ok = false;
  const double number = text.toDouble(&ok);
  if (!ok || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<qint32> roundedLong(double number) {
  const double whole = std::nearbyint(number);
  if (!(whole >= std::numeric_limits<qint32>::min() && whole <= std::numeric_limits<qint32>::max()))
    return std::nullopt;
  return static_cast<qint32>(whole);
}

// Double quotes toggle quoting and are dropped; spaces and tabs split only outside them. `a "b c"
// d` gives a, b c, d; `""` alone gives nothing, because empty tokens are skipped. An unclosed
// quote runs to the end.
QStringList SplitCommandLine(const QString& text) {
  QStringList args;
  QString token;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (!token.isEmpty()) args.append(token);
      token.clear();
    } else {
      token.append(c);
    }
  }
  if (!token.isEmpty()) args.append(token);
  return args;
}

QStringList GetClipboardFiles() {
  QStringList files;
  // The clipboard needs a GUI application, so the list stays empty under a QCoreApplication or
  // with no application.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return files;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.append(QDir::cleanPath(url.toLocalFile()));
  return files;
}

QString ProgramFileDescription() { return kFileDescription; }

bool commonInit() {
  QString temp = qEnvironmentVariable("TEMP");
  // A TEMP that names no existing folder falls back to Qt's temporary path.
  if (temp.isEmpty() || !PathExists(temp, true)) temp = QDir::tempPath();
  QString sep;
  const QString root = GetUniquePath(QDir(temp).filePath(QStringLiteral("Pelva Skyplain Vondir")), true, sep);
  if (!makeFolder(root)) return false;
  sep.clear();
  const QString dir = GetUniquePath(QDir(root).filePath(kProductName), true, sep);
  if (!makeFolder(dir)) return false;
  gTempDir = dir + QLatin1Char('/');
  gRegRoot = QStringLiteral("Software\\Pelva\\Skyplain Vondir\\") + kFileDescription + QLatin1Char('\\');
  return true;
}

void setLogClock(std::function<QDateTime()> clock) { logClock() = std::move(clock); }

// Qt's own messages come here too, from any thread, also while the application
// does not exist: the window is touched only on the application's thread.
void LogMessage(const QString& msg) {
  // Checked first, so no time is formatted while logging is off.
  if (!gLogging) return;
  const QString line =
      logClock()().toString(QStringLiteral("dd:MM:yy HH:mm:ss")) + QStringLiteral(": ") + msg;
  // A line is one append to the file, whichever thread writes it.
  if (!gLogFile.isEmpty()) {
    // With gLogFile set, the window gets nothing.
    appendToLogFile(line);
    return;
  }
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  // Off the application's thread, the line is queued to its event loop and shows only once that
  // loop runs.
  if (QThread::currentThread() == application->thread())
    frmDebug::instance().addLine(line);
  else
    QMetaObject::invokeMethod(
        application, [line] { frmDebug::instance().addLine(line); }, Qt::QueuedConnection);
}

// 0 on success; -1 when the file is missing; -2 when xdg-mime is absent, times out or names no
// opener; -3 when xdg-open cannot start or, with `wait`, exits non-zero.
int ShellExecuteWait(const QString& file, bool wait) {
  if (!QFileInfo::exists(file)) return -1;
  if (associatedProgram(file).isEmpty()) return -2;
  const QStringList args{file};
  const QString opener = QStringLiteral("xdg-open");
  if (wait) return QProcess::execute(opener, args) == 0 ? 0 : -3;
  return QProcess::startDetached(opener, args) ? 0 : -3;
}
