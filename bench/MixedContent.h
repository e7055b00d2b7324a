#pragma once

#include <QString>
#include <vector>

// Files as an installer carries them, to fill a compressed block: the
// machine's shared libraries (from /usr/lib/x86_64-linux-gnu) and its text
// files of 8 KiB or more (from /usr/share), each kind about half the bytes,
// taken in name order and in turn, so that the same machine always gives the
// same bytes. A kind the machine has too little of is taken again under another
// folder, and the last file of each kind is cut to size.
namespace MixedContent {

struct Member {
  QString stored;  // the path in the block
  QString source;
};

// Members of `bytes` in all; the cut files are written into `folder`. Empty
// when the machine has neither kind or a file cannot be copied.
std::vector<Member> collect(qint64 bytes, const QString& folder);

}  // namespace MixedContent
