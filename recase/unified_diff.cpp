#include "recase/unified_diff.h"

#include <algorithm>
#include <vector>

namespace recase {

namespace {

constexpr std::size_t kContext = 3;

struct Line {
  std::size_t begin;
  std::size_t end;  // past the line end
};

// SGR sequences; "\x1b[m" ends any of them.
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kReset = "\x1b[m";

// The length of `line` without its line end (LF, CR LF, or a last line's CR).
std::size_t WithoutLineEnd(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
    --end;
  return end;
}

// Appends a header line (ending with LF) in `colour`: the colour ends before the line end, so a
// pager shows each line on its own.
void AppendHeader(std::string& out, std::string_view colour, std::string_view line) {
  if (colour.empty()) {
    out += line;
    return;
  }
  const std::size_t end = WithoutLineEnd(line);
  out += colour;
  out += line.substr(0, end);
  out += kReset;
  out += line.substr(end);
}

void AppendLine(std::string& out, char mark, std::string_view colour, std::string_view text,
                const Line& line) {
  const std::string_view body = text.substr(line.begin, line.end - line.begin);
  const std::size_t end = colour.empty() ? body.size() : WithoutLineEnd(body);
  out += colour;
  out += mark;
  out += body.substr(0, end);
  if (!colour.empty()) out += kReset;
  out += body.substr(end);
  if (body.empty() || body.back() != '\n') {
    // A last line without LF (or one ended by CR alone) needs the diff's own line end.
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::string UnifiedDiff(std::string_view path, std::string_view before, std::string_view after,
                        DiffColour colour) {
  const bool coloured = colour == DiffColour::kTerminal;
  auto paint = [&](std::string_view sequence) { return coloured ? sequence : std::string_view(); };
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

  std::string out;
  AppendHeader(out, paint(kBold), "--- " + std::string(path) + "\n");
  AppendHeader(out, paint(kBold), "+++ " + std::string(path) + "\n");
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
    AppendHeader(out, paint(kCyan),
                 "@@ -" + std::to_string(first + 1) + "," + std::to_string(count) + " +" +
                     std::to_string(first + 1) + "," + std::to_string(count) + " @@\n");
    auto same = [&](std::size_t i) {
      const Line& line = lines[i];
      return before.substr(line.begin, line.end - line.begin) ==
             after.substr(line.begin, line.end - line.begin);
    };
    for (std::size_t i = first; i <= last;) {
      if (same(i)) {
        AppendLine(out, ' ', {}, before, lines[i++]);
        continue;
      }
      // A block of changed lines: all of them as they were, then all as they become.
      std::size_t end = i;
      while (end <= last && !same(end))
        ++end;
      for (std::size_t k = i; k < end; ++k)
        AppendLine(out, '-', paint(kRed), before, lines[k]);
      for (std::size_t k = i; k < end; ++k)
        AppendLine(out, '+', paint(kGreen), after, lines[k]);
      i = end;
    }
  }
  return out;
}

}  // namespace recase
