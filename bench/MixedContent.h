#pragma once

#include <QString>
#include <vector>

// Files as an installer carries them, taken from the machine's own in name
// order, so that the same machine always gives the same bytes: its shared
// libraries (from /usr/lib/x86_64-linux-gnu), its text files of 8 KiB or more
// (from /usr/share) and its scripts (from /usr/lib).
namespace MixedContent {

struct Member {
  QString stored;  // the path in the block
  QString source;
};

// Members of `bytes` in all, to fill a compressed block: libraries and texts,
// each kind about half the bytes, in turn. A kind the machine has too little of
// is taken again under another folder, and the last file of each kind is cut to
// size into `folder`. Empty when the machine has neither kind or a file cannot
// be copied.
std::vector<Member> collect(qint64 bytes, const QString& folder);

// `count` small files of up to 7 KiB (about 4 KiB on average) written below
// `folder` as an installer's tree: three levels of folders, 32 files in each of
// the last. Texts, scripts and pieces of libraries in turn, each a piece of a
// source file, many from its start (a header, a "#!" line). Their paths below
// `folder`, with "/"; empty when the machine has none of the kinds or a file
// cannot be written.
std::vector<QString> writeSmallFiles(int count, const QString& folder);

}  // namespace MixedContent
