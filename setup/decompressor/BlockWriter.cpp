#include "BlockWriter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "LinkReach.h"

namespace {

std::string joined(const std::vector<std::string>& levels) {
  std::string path;
  for (const std::string& level : levels) path += (path.empty() ? "" : "/") + level;
  return path;
}

bool isLinkAt(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

// A link in the way of a folder is set aside as itself, as one in the way of a file is replaced.
BlockWriter::BlockWriter(UniqueFd destination) : m_entries(std::move(destination)) {
  m_entries.setAsideLinksBelow({});
}

bool BlockWriter::makeFolder(const std::vector<std::string>& levels) {
  return m_entries.stagedFolder(levels, levels.size()) >= 0;
}

UniqueFd BlockWriter::makeFile(const std::vector<std::string>& levels, mode_t mode) {
  return m_entries.stageFile(levels, mode);
}

bool BlockWriter::makeLink(const std::vector<std::string>& levels, const std::string& target) {
  if (!m_entries.stageLink(levels, target)) return false;
  m_links.push_back(joined(levels));
  return true;
}

bool BlockWriter::makeHardLink(const std::vector<std::string>& levels,
                               const std::vector<std::string>& existing) {
  if (levels.empty() || existing.empty() || !staysInside(joined(existing))) return false;
  // Held apart from the walks, which go on to the new name's folder.
  const UniqueFd from = UniqueFd::copyOf(m_entries.locate(existing));
  if (!from.valid() || !m_entries.stageHardLink(levels, from.get(), existing.back())) return false;
  if (!isLinkAt(from.get(), existing.back())) return true;
  // One more name of a link, whose target is now read from this name's folder.
  m_links.push_back(joined(levels));
  return staysInside(m_links.back());
}

bool BlockWriter::commit() {
  if (m_entries.place() && linksStayInside()) {
    m_entries.keep();
    return true;
  }
  m_entries.rollback();
  return false;
}

bool BlockWriter::linksStayInside() {
  for (const std::string& link : m_links)
    if (!staysInside(link)) return false;
  return true;
}

bool BlockWriter::staysInside(const std::string& path) {
  return LinkReach::reach(m_entries, {}, path) == MemberPath::Reach::Inside;
}
