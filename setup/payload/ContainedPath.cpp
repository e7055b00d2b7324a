/*
 * Checks payload names, archive members and link targets for faults before they become paths, and
 * removes extracted files and trees below a root. nameFault accepts either slash and refuses
 * absolute, drive-letter, empty, "." and ".." parts; relativeName turns an accepted name into a
 * "/"-separated one. Removal opens the root, walks down its levels through FolderWalk, then clears
 * the folders left empty. openNearest finds the deepest existing folder of a root and lists the
 * levels missing below it.
 */
#include "ContainedPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "MemberPath.h"
#include "SetupPaths.h"
#include "TreeRemoval.h"

namespace ContainedPath {

namespace {

// Only ASCII letters count, so "C:" is a drive letter while a non-Latin letter before ':' is not.
bool isAsciiLetter(QChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The faults of a "/"-separated path that need no look at its parts.
NameFault wholeFault(const QString& path) {
  if (path.isEmpty()) return NameFault::Empty;
  if (path.contains(QChar(0))) return NameFault::Nul;
  if (path.startsWith('/')) return NameFault::Absolute;
  return NameFault::None;
}

// The root is taken as given, links and all.
UniqueFd openRoot(const QString& root) {
  return UniqueFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

// Read part by part where they lie: a table of thousands of names is checked without copies.
NameFault nameFault(const QString& payloadName) {
  if (const NameFault fault = wholeFault(payloadName); fault != NameFault::None) return fault;
  // Payload names may use '\\' as a separator, so a leading backslash is absolute too.
  if (payloadName.startsWith('\\')) return NameFault::Absolute;
  if (payloadName.size() >= 2 && isAsciiLetter(payloadName[0]) && payloadName[1] == ':')
    return NameFault::DriveLetter;
  // The bound includes size, so a trailing separator yields an empty last part: "a/" gives "a",
  // then "", and fails as EmptyPart. For "a\\b" the parts are "a" and "b", then start becomes 4
  // and the loop ends.
  for (qsizetype start = 0; start <= payloadName.size();) {
    qsizetype end = start;
    while (end < payloadName.size() && payloadName[end] != '/' && payloadName[end] != '\\') ++end;
    const QStringView part = QStringView(payloadName).sliced(start, end - start);
    if (part.isEmpty()) return NameFault::EmptyPart;
    if (part == u".") return NameFault::DotPart;
    if (part == u"..") return NameFault::DotDotPart;
    start = end + 1;
  }
  return NameFault::None;
}

NameFault memberFault(const QString& member) {
  if (const NameFault fault = wholeFault(member); fault != NameFault::None) return fault;
  // Unlike nameFault, only ".." parts are refused here; backslashes, empty and "." parts pass.
  return MemberPath::hasDotDotPart(QFile::encodeName(member).toStdString()) ? NameFault::DotDotPart
                                                                            : NameFault::None;
}

NameFault linkFault(const QString& link, const QString& target) {
  if (const NameFault fault = wholeFault(target); fault != NameFault::None) return fault;
  // The target is resolved from the link's own folder; a result that leaves the root is Outside.
  const std::string resolved = MemberPath::fromLinkFolder(QFile::encodeName(link).toStdString(),
                                                          QFile::encodeName(target).toStdString());
  return MemberPath::staysInside(resolved) ? NameFault::None : NameFault::Outside;
}

QString relativeName(const QString& payloadName) {
  // An empty result means the name was refused.
  if (nameFault(payloadName) != NameFault::None) return {};
  QString name = payloadName;
  return name.replace('\\', '/');
}

std::vector<std::string> levels(const QString& relative) {
  return MemberPath::levels(QFile::encodeName(relative).toStdString());
}

QString folderPart(const QString& relative) {
  const qsizetype slash = relative.lastIndexOf('/');
  return slash < 0 ? QString() : relative.left(slash);
}

// Only the levels that do not exist are the run's to make; the private folder is made closed.
Nearest openNearest(const QString& root) {
  Nearest nearest;
  const QString own = SetupPaths::privateFolderPath();
  // A root at or under the private folder fails with EACCES when no private temporary folder could
  // be had, so none of its levels is made here.
  if ((root.endsWith('/') ? root : root + '/').startsWith(own) && SetupPaths::privateTempFolder().isEmpty()) {
    nearest.path = own;
    nearest.error = EACCES;
    return nearest;
  }
  QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(root));
  while (true) {
    nearest.folder =
        UniqueFd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // errno is taken straight after open, before any other call can change it.
    nearest.error = errno;
    nearest.path = folder;
    if (nearest.folder.valid()) {
      nearest.error = 0;
      return nearest;
    }
    const QString parent = QFileInfo(folder).path();
    // Only ENOENT climbs; any other error, or reaching the top, returns that error and path. For
    // "/a/b/c" where only "/a" exists, folder is "/a" and missing is {"b", "c"}.
    if (nearest.error != ENOENT || parent == folder) return nearest;
    nearest.missing.insert(nearest.missing.begin(),
                           QFile::encodeName(QFileInfo(folder).fileName()).toStdString());
    folder = parent;
  }
}

void removeFile(const QString& root, const QString& relative) {
  std::vector<std::string> levels = ContainedPath::levels(relative);
  if (levels.empty()) return;
  const std::string leaf = std::move(levels.back());
  levels.pop_back();
  FolderWalk walk(openRoot(root));
  const int folder = walk.open(levels, false);
  // Folders are cleared only after the file itself was unlinked; an unopened folder or failed
  // unlink leaves everything as it was.
  if (folder >= 0 && ::unlinkat(folder, leaf.c_str(), 0) == 0)
    TreeRemoval::removeEmptyFolders(walk, levels, 0);
}

void removeTree(const QString& root, const QString& relative) {
  std::vector<std::string> levels = ContainedPath::levels(relative);
  if (levels.empty()) return;
  const std::string name = std::move(levels.back());
  levels.pop_back();
  FolderWalk walk(openRoot(root));
  // Nothing is removed when the folder holding the tree cannot be opened.
  if (walk.open(levels, false) < 0) return;
  TreeRemoval::removeTree(walk, levels, name);
  TreeRemoval::removeEmptyFolders(walk, levels, 0);
}

}  // namespace ContainedPath
