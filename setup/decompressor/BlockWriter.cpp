#include "BlockWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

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
BlockWriter::BlockWriter(UniqueFd destination)
    : m_entries(std::move(destination), StagedEntries::LinkInTheWay::SetAside) {}

bool BlockWriter::makeFolder(const std::vector<std::string>& levels) {
  return m_entries.openFolder(levels, levels.size()) >= 0;
}

UniqueFd BlockWriter::makeFile(const std::vector<std::string>& levels, mode_t mode) {
  return m_entries.stageFile(levels, mode);
}

bool BlockWriter::makeLink(const std::vector<std::string>& levels, const std::string& target) {
  if (!m_entries.stageLink(levels, target)) return false;
  m_links.push_back(joined(levels));
  return true;
}

bool BlockWriter::makeHardLink(const std::vector<std::string>& levels, const std::vector<std::string>& existing) {
  if (levels.empty() || existing.empty()) return false;
  const std::string existingPath = joined(existing);
  if (reach(existingPath) != MemberPath::Reach::Inside) return false;
  // An entry of this block is still under its staged name.
  const std::string* staged = m_entries.stagedName(existingPath);
  const std::string name = staged ? *staged : existing.back();
  // Held apart from the walk, which goes on to the new name's folder.
  const UniqueFd from = UniqueFd::copyOf(m_entries.walk().open(existing, existing.size() - 1, false));
  if (!from.valid() || !m_entries.stageHardLink(levels, from.get(), name)) return false;
  if (!isLinkAt(from.get(), name)) return true;
  // One more name of a link, whose target is now read from this name's folder.
  m_links.push_back(joined(levels));
  return reach(m_links.back()) == MemberPath::Reach::Inside;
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
    if (reach(link) != MemberPath::Reach::Inside) return false;
  return true;
}

MemberPath::Reach BlockWriter::reach(const std::string& path) {
  return MemberPath::reach(path, [this](const std::vector<std::string>& levels, std::string& target) {
    return readLink(levels, target);
  });
}

// Reads a link of this block where it is staged, until it is placed; any other where it stands.
bool BlockWriter::readLink(const std::vector<std::string>& levels, std::string& target) {
  const int folder = m_entries.walk().open(levels, levels.size() - 1, false);
  if (folder < 0) return false;
  const std::string* staged = m_entries.stagedName(joined(levels));
  char bytes[PATH_MAX];
  const ssize_t length =
      ::readlinkat(folder, staged ? staged->c_str() : levels.back().c_str(), bytes, sizeof bytes);
  if (length <= 0) return false;
  target.assign(bytes, size_t(length));
  return true;
}
