/*
 * Splits "/"-separated member paths into parts and judges, without touching the disk, whether a
 * path stays below its folder. reach walks the parts through a queue and asks a caller's lookup
 * whether each reached prefix is a link. When it is, the link's target is spliced in place of it,
 * so chains of links resolve step by step. Links keeps targets in memory, keyed by normalized
 * path, to serve as such a lookup.
 */
#include "MemberPath.h"

#include <algorithm>
#include <deque>
#include <string_view>

namespace MemberPath {

namespace {

// Keeps empty parts: "a//b/" gives "a", "", "b", "", and an empty path gives one empty part.
std::vector<std::string> parts(const std::string& path) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    found.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return found;
}

bool isDropped(const std::string& part) { return part.empty() || part == "."; }

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

}  // namespace

// depth counts the levels kept so far; "a/../.." goes 1, 0, -1 and so leaves the folder. Links are
// not followed here.
bool staysInside(const std::string& path) {
  if (path.empty() || path[0] == '/') return false;
  int depth = 0;
  for (const std::string& part : parts(path)) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!isDropped(part)) {
      ++depth;
    }
  }
  return true;
}

bool hasDotDotPart(const std::string& path) {
  return path == ".." || path.starts_with("../") || path.ends_with("/..") ||
         path.find("/../") != std::string::npos;
}

std::string fromLinkFolder(const std::string& link, const std::string& target) {
  // For a top-level link rfind gives npos, and npos + 1 wraps to 0, so the target stands alone;
  // "a/x" with "../y" gives "a/../y".
  return link.substr(0, link.rfind('/') + 1) + target;
}

std::string normalized(const std::string& path) { return joined(levels(path)); }

// Taken from the path where they lie: every stored entry's path goes through here.
std::vector<std::string> levels(const std::string& path) {
  std::vector<std::string> kept;
  kept.reserve(size_t(std::count(path.begin(), path.end(), '/')) + 1);
  for (size_t start = 0; start <= path.size();) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") kept.emplace_back(part);
    start = end + 1;
  }
  return kept;
}

Reach reach(const std::string& path, const LinkLookup& lookup, std::string* through) {
  if (path.starts_with('/')) return Reach::Outside;
  std::vector<std::string> reached;
  const std::vector<std::string> start = parts(path);
  std::deque<std::string> pending(start.begin(), start.end());
  int followed = 0;
  std::string target;
  while (!pending.empty()) {
    const std::string part = std::move(pending.front());
    pending.pop_front();
    if (isDropped(part)) continue;
    if (part == "..") {
      // A ".." above the folder fails at once, whatever parts follow.
      if (reached.empty()) return Reach::Outside;
      reached.pop_back();
      continue;
    }
    reached.push_back(part);
    if (!lookup(reached, target)) continue;
    if (through) *through = joined(reached);
    // Bounds chains and loops such as a link to itself.
    if (++followed > kMaxLinksFollowed) return Reach::TooManyLinks;
    // The link's own level is dropped so its target resolves from the link's folder: "a/l/f" with
    // l to "../b" goes [a], then "..", "b", "f", and ends at "b/f".
    reached.pop_back();
    if (target.starts_with('/')) return Reach::Outside;
    const std::vector<std::string> next = parts(target);
    pending.insert(pending.begin(), next.begin(), next.end());
  }
  return Reach::Inside;
}

// The key is normalized so that "./a//l" matches the joined, clean levels that reach passes to the
// lookup.
void Links::add(const std::string& link, const std::string& target) { m_targets[normalized(link)] = target; }

Reach Links::reach(const std::string& path, std::string* through) const {
  return MemberPath::reach(
      path,
      [this](const std::vector<std::string>& levels, std::string& target) {
        const auto link = m_targets.find(joined(levels));
        if (link == m_targets.end()) return false;
        target = link->second;
        return true;
      },
      through);
}

}  // namespace MemberPath
