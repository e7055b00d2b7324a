#include "MixedContent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <limits>

namespace MixedContent {

namespace {

constexpr qint64 kSmallestText = 8192;
constexpr qint64 kLookedAt = 4096;
constexpr qint64 kSmallestPiece = 512;
constexpr qint64 kStep = 8192;  // between a source's small pieces, one a pass
constexpr int kFilesPerFolder = 32;
constexpr int kFoldersPerFolder = 8;
constexpr qint64 kLeastSmall = 1024;
constexpr qint64 kMostSmall = 7168;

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

bool isScript(const QFileInfo& info) {
  static const QStringList suffixes{"py", "sh", "pl", "pm"};
  if (info.size() < kSmallestPiece) return false;
  const QByteArray start = head(info.filePath());
  return !start.contains('\0') && (start.startsWith("#!") || suffixes.contains(info.suffix()));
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
  qint64 countedOfEach = std::numeric_limits<qint64>::max();  // toward the bytes wanted
};

const Kind kLibraries{QStringLiteral("/usr/lib/x86_64-linux-gnu"), QStringLiteral("lib/"), isSharedLibrary};
const Kind kTexts{QStringLiteral("/usr/share"), QStringLiteral("share/"), isText};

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
    total += std::min(info.size(), kind.countedOfEach);
  }
}

// Empty when `path` cannot be read there.
QByteArray readPiece(const QString& path, qint64 start, qint64 bytes) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.seek(start) ? file.read(bytes) : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
         file.write(bytes) == bytes.size();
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
  const QByteArray start = readPiece(last.source, 0, last.bytes);
  if (start.size() != last.bytes || !writeFile(cut, start)) return {};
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

// One kind's sources for small files, and where the next piece comes from.
struct Pieces {
  QString suffix;
  std::vector<Found> sources;
  size_t next = 0;
  int pass = 0;  // the piece of pass N starts N steps into its source
  bool tookInPass = false;
};

// Up to `bytes` of the next source that reaches the pass's step; empty when every source is used up.
QByteArray nextPiece(Pieces& pieces, qint64 bytes) {
  while (!pieces.sources.empty()) {
    if (pieces.next == pieces.sources.size()) {
      if (!pieces.tookInPass) return {};
      pieces.next = 0, ++pieces.pass, pieces.tookInPass = false;
    }
    const Found& source = pieces.sources[pieces.next++];
    const qint64 start = pieces.pass * kStep;
    if (source.bytes - start < kSmallestPiece) continue;
    pieces.tookInPass = true;
    return readPiece(source.source, start, std::min(bytes, source.bytes - start));
  }
  return {};
}

// `kind`'s sources for `count` pieces of one pass.
Pieces piecesOf(Kind kind, const QString& suffix, int count) {
  kind.countedOfEach = kStep;
  Pieces pieces{suffix, {}};
  qint64 total = 0;
  walk(kind, kind.root, count * kStep, pieces.sources, total);
  return pieces;
}

// The `index`th small file's path.
QString smallPath(int index, const QString& suffix) {
  const int folder = index / kFilesPerFolder;
  return QStringLiteral("part%1/group%2/set%3/file%4.%5")
      .arg(folder / (kFoldersPerFolder * kFoldersPerFolder))
      .arg(folder / kFoldersPerFolder % kFoldersPerFolder)
      .arg(folder % kFoldersPerFolder)
      .arg(index, 5, 10, QChar('0'))
      .arg(suffix);
}

// Sizes spread evenly from kLeastSmall to kMostSmall, the same each run.
qint64 nextSize(quint64& state) {
  state ^= state << 13, state ^= state >> 7, state ^= state << 17;
  return kLeastSmall + qint64(state % quint64(kMostSmall - kLeastSmall + 1));
}

}  // namespace

std::vector<Member> collect(qint64 bytes, const QString& folder) {
  std::vector<Found> someLibraries = take(kLibraries, bytes / 2, folder);
  const std::vector<Found> someTexts = take(kTexts, bytes - bytesOf(someLibraries), folder);
  if (someTexts.empty()) someLibraries = take(kLibraries, bytes, folder);
  if (bytesOf(someLibraries) + bytesOf(someTexts) != bytes) return {};
  return mix(someLibraries, someTexts);
}

std::vector<QString> writeSmallFiles(int count, const QString& folder) {
  const Kind scripts{QStringLiteral("/usr/lib"), QString(), isScript};
  const int eachKind = count / 3 + 1;
  std::vector<Pieces> kinds{piecesOf(kTexts, "txt", eachKind), piecesOf(scripts, "sh", eachKind),
                            piecesOf(kLibraries, "so", eachKind)};
  std::vector<QString> paths;
  quint64 state = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < count; ++i) {
    const qint64 size = nextSize(state);
    QByteArray piece;
    QString suffix;
    // The kinds in turn; one used up leaves its turn to the next.
    for (size_t turn = 0; turn < kinds.size() && piece.isEmpty(); ++turn) {
      Pieces& kind = kinds[(size_t(i) + turn) % kinds.size()];
      piece = nextPiece(kind, size);
      suffix = kind.suffix;
    }
    const QString path = smallPath(i, suffix);
    if (piece.isEmpty() || !writeFile(folder + path, piece)) return {};
    paths.push_back(path);
  }
  return paths;
}

}  // namespace MixedContent
