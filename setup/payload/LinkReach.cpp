/*
 * Judges where a path in a block's folder leads by giving MemberPath::reach a lookup that reads
 * each level as a link on disk, in whatever folder the staged entries locate it.
 */
#include "LinkReach.h"

#include <unistd.h>

#include <climits>

#include "StagedEntries.h"

namespace LinkReach {

MemberPath::Reach reach(StagedEntries& entries, const std::vector<std::string>& folder,
                        const std::string& path, std::string* through) {
  const auto readLink = [&](const std::vector<std::string>& levels, std::string& target) {
    std::vector<std::string> below = folder;
    below.insert(below.end(), levels.begin(), levels.end());
    const int holder = entries.locate(below);
    // A negative descriptor means nothing is found there, so the level counts as no link.
    if (holder < 0) return false;
    char bytes[PATH_MAX];
    const ssize_t length = ::readlinkat(holder, below.back().c_str(), bytes, sizeof bytes);
    // readlinkat fails on anything that is not a link, so such a level counts as no link too.
    if (length <= 0) return false;
    target.assign(bytes, size_t(length));
    return true;
  };
  return MemberPath::reach(path, readLink, through);
}

}  // namespace LinkReach
