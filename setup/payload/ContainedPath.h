#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "FolderWalk.h"
#include "UniqueFd.h"

// File operations below a root folder that never leave it: payload names are
// checked before use, and no link below the root is ever followed (a link is
// removed as itself, never written through). The root itself is taken as given.
// However deep a path, only a few of its folders are held open at a time.

namespace ContainedPath {

// Why a payload name could land outside the folder it is extracted into.
enum class NameFault { None, Empty, Nul, Absolute, DriveLetter, DotPart, DotDotPart, EmptyPart, Outside };

// What is wrong with a payload name; a first part "C:" or "c:x" names a drive,
// which is absolute on Windows.
NameFault nameFault(const QString& payloadName);

// What is wrong with the path of a compressed block's member, as the
// decompressor reads it: only "/" separates its parts, and empty and "." parts
// are dropped.
NameFault memberFault(const QString& member);

// What is wrong with the target of the member link `link`: resolved from the
// link's own folder, without following other links, it may not leave the
// folder that the block is unpacked into (Outside).
NameFault linkFault(const QString& link, const QString& target);

// A payload name ("sub\\file.msi") as a native relative path ("sub/file.msi").
// Empty when nameFault finds a fault in it.
QString relativeName(const QString& payloadName);

// The levels of a relative name as the system names them ("sub", "file.msi" of "sub/file.msi").
std::vector<std::string> levels(const QString& relative);

// The folder part of a relative name ("sub" of "sub/file.msi"), empty when none.
QString folderPart(const QString& relative);

// The folder `root`, or where it does not exist yet, the nearest of its parents
// that does; a root in the private folder makes that folder first.
struct Nearest {
  UniqueFd folder;                   // invalid when none could be had
  QString path;                      // where it stands
  std::vector<std::string> missing;  // the levels from it down to the root, none of which exists
  int error = 0;                     // why none could be had
};
Nearest openNearest(const QString& root);

// Deletes the file `relative` below `root`, then its emptied folders from the
// deepest upwards, never the root itself.
void removeFile(const QString& root, const QString& relative);

// Deletes the folder `relative` below `root` with everything in it, depth
// first, then the folders it empties from the deepest upwards, never the root
// itself. An empty `relative` (the root itself) deletes nothing.
void removeTree(const QString& root, const QString& relative);

}  // namespace ContainedPath
