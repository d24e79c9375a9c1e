#include "recase/unified_diff.h"

#include <vector>

#include <algorithm>

namespace recase {

namespace {

constexpr std::size_t kContext = 3;

struct Line {
  std::size_t begin;
  std::size_t end;  // past the line end
};

void AppendLine(std::string& out, char mark, std::string_view text, const Line& line) {
  out += mark;
  std::string_view body = text.substr(line.begin, line.end - line.begin);
  out += body;
  if (body.empty() || body.back() != '\n') {
    // A last line without LF (or one ended by CR alone) needs the diff's own line end.
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::string UnifiedDiff(std::string_view path, std::string_view before, std::string_view after) {
  std::vector<Line> lines;
  std::vector<std::size_t> changed;
  // Lines here end at LF only, as a diff counts them.
  std::size_t begin = 0;
  while (begin < before.size()) {
    std::size_t end = before.find('\n', begin);
    end = end == std::string_view::npos ? before.size() : end + 1;
    if (before.substr(begin, end - begin) != after.substr(begin, end - begin))
      changed.push_back(lines.size());
    lines.push_back({begin, end});
    begin = end;
  }
  if (changed.empty()) return {};

  std::string out = "--- " + std::string(path) + "\n+++ " + std::string(path) + "\n";
  std::size_t next = 0;
  while (next < changed.size()) {
    const std::size_t first = changed[next] >= kContext ? changed[next] - kContext : 0;
    std::size_t last_changed = changed[next];
    // Changes whose context would touch or overlap join one hunk.
    while (next + 1 < changed.size() && changed[next + 1] <= last_changed + 2 * kContext + 1)
      last_changed = changed[++next];
    ++next;
    const std::size_t last = std::min(lines.size() - 1, last_changed + kContext);
    const std::size_t count = last - first + 1;
    out += "@@ -" + std::to_string(first + 1) + "," + std::to_string(count) + " +" +
           std::to_string(first + 1) + "," + std::to_string(count) + " @@\n";
    auto same = [&](std::size_t i) {
      const Line& line = lines[i];
      return before.substr(line.begin, line.end - line.begin) ==
             after.substr(line.begin, line.end - line.begin);
    };
    for (std::size_t i = first; i <= last;) {
      if (same(i)) {
        AppendLine(out, ' ', before, lines[i++]);
        continue;
      }
      // A block of changed lines: all of them as they were, then all as they become.
      std::size_t end = i;
      while (end <= last && !same(end))
        ++end;
      for (std::size_t k = i; k < end; ++k)
        AppendLine(out, '-', before, lines[k]);
      for (std::size_t k = i; k < end; ++k)
        AppendLine(out, '+', after, lines[k]);
      i = end;
    }
  }
  return out;
}

}  // namespace recase
