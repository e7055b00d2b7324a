#include "MixedContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace MixedContent {

namespace {

constexpr qint64 kSmallestText = 8192;
constexpr qint64 kLookedAt = 4096;

struct Found {
  QString stored;
  QString source;
  qint64 bytes;
};

QByteArray head(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.read(kLookedAt) : QByteArray();
}

bool isSharedLibrary(const QFileInfo& info) {
  return info.fileName().contains(".so") && head(info.filePath()).startsWith("\x7f\x45LF");
}

// No NUL and no gzip header at its start: text, as far as a glance tells.
bool isText(const QFileInfo& info) {
  if (info.size() < kSmallestText) return false;
  const QByteArray start = head(info.filePath());
  return !start.contains('\0') && !start.startsWith("\x1f\x8b");
}

// Names that every tool stores as they are.
bool isPlainName(const QString& relative) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._+/-]+$"));
  return plain.match(relative).hasMatch();
}

struct Kind {
  QString root;
  QString prefix;  // of the stored paths
  bool (*wanted)(const QFileInfo&);
};

// `kind`'s files below `folder` in name order, depth first, until they hold `enough` bytes.
void walk(const Kind& kind, const QString& folder, qint64 enough, std::vector<Found>& found, qint64& total) {
  const QFileInfoList entries =
      QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  for (const QFileInfo& info : entries) {
    if (total >= enough) return;
    if (info.isSymLink()) continue;
    if (info.isDir()) {
      walk(kind, info.filePath(), enough, found, total);
      continue;
    }
    const QString relative = QDir(kind.root).relativeFilePath(info.filePath());
    if (!info.isFile() || !isPlainName(relative) || !kind.wanted(info)) continue;
    found.push_back({kind.prefix + relative, info.filePath(), info.size()});
    total += info.size();
  }
}

// The first `bytes` of `source` copied to `target`.
bool copyStart(const QString& source, const QString& target, qint64 bytes) {
  QFile in(source), out(target);
  if (!QDir().mkpath(QFileInfo(target).path()) || !in.open(QIODevice::ReadOnly) ||
      !out.open(QIODevice::WriteOnly))
    return false;
  return out.write(in.read(bytes)) == bytes;
}

// `kind`'s files of `share` bytes: taken again under "again<N>/" while they fall
// short, the last one cut into `folder`. Empty when the machine has none.
std::vector<Found> take(const Kind& kind, qint64 share, const QString& folder) {
  std::vector<Found> once;
  qint64 total = 0;
  walk(kind, kind.root, share, once, total);
  std::vector<Found> all = once;
  for (int pass = 1; total > 0 && total < share; ++pass)
    for (size_t i = 0; i < once.size() && total < share; ++i) {
      all.push_back({QStringLiteral("again%1/").arg(pass) + once[i].stored, once[i].source, once[i].bytes});
      total += once[i].bytes;
    }
  if (total <= share) return all;
  Found& last = all.back();
  last.bytes -= total - share;
  const QString cut = folder + "cut/" + last.stored;
  if (!copyStart(last.source, cut, last.bytes)) return {};
  last.source = cut;
  return all;
}

qint64 bytesOf(const std::vector<Found>& files) {
  qint64 total = 0;
  for (const Found& file : files) total += file.bytes;
  return total;
}

// In turn: the kind that holds fewer bytes so far goes next, as an installer mixes programs and texts.
std::vector<Member> mix(const std::vector<Found>& libraries, const std::vector<Found>& texts) {
  std::vector<Member> members;
  qint64 inLibraries = 0, inTexts = 0;
  size_t l = 0, t = 0;
  while (l < libraries.size() || t < texts.size()) {
    const bool library = t == texts.size() || (l < libraries.size() && inLibraries <= inTexts);
    const Found& next = library ? libraries[l++] : texts[t++];
    (library ? inLibraries : inTexts) += next.bytes;
    members.push_back({next.stored, next.source});
  }
  return members;
}

}  // namespace

std::vector<Member> collect(qint64 bytes, const QString& folder) {
  const Kind libraries{QStringLiteral("/usr/lib/x86_64-linux-gnu"), QStringLiteral("lib/"), isSharedLibrary};
  const Kind texts{QStringLiteral("/usr/share"), QStringLiteral("share/"), isText};
  std::vector<Found> someLibraries = take(libraries, bytes / 2, folder);
  const std::vector<Found> someTexts = take(texts, bytes - bytesOf(someLibraries), folder);
  if (someTexts.empty()) someLibraries = take(libraries, bytes, folder);
  if (bytesOf(someLibraries) + bytesOf(someTexts) != bytes) return {};
  return mix(someLibraries, someTexts);
}

}  // namespace MixedContent
