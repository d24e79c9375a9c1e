#include "recase/recase_text.h"

#include <algorithm>
#include <limits>

#include "casing/recasing/recase_line.h"
#include "casing/text.h"

namespace recase {

namespace {

// The most a single walk takes: the service's count is a signed 16-bit number.
constexpr std::size_t kLongestWalk = std::numeric_limits<int16_t>::max();

// True when the walk may be cut in front of index i: i does not continue a letter run of the
// class of i - 1. Modes C and D are the only ones that look past one character, and only
// along such a run.
bool CutAllowed(std::span<const uint8_t> line, std::span<const uint8_t> classes, std::size_t i) {
  return !(kase::IsAsciiLetter(line[i - 1]) && kase::IsAsciiLetter(line[i]) &&
           classes[i - 1] == classes[i]);
}

}  // namespace

TextRecaser::TextRecaser(const RecaseSettings& settings) : settings_(settings) {}

pascal::LexState TextRecaser::RecaseLine(std::span<uint8_t> line, pascal::LexState state) {
  const std::string_view view(reinterpret_cast<const char*>(line.data()), line.size());
  classes_.resize(line.size());
  const pascal::LexState next =
      pascal::TokenizeLine(view, state, classes_, settings_.reserved_words);
  if (settings_.code_page == CodePage::kUtf8) original_.assign(line.begin(), line.end());

  const kase::WordLists& words = settings_.words != nullptr ? *settings_.words : no_words_;
  std::size_t begin = 0;
  while (begin < line.size()) {
    std::size_t end = line.size();
    if (end - begin > kLongestWalk) {
      end = begin + kLongestWalk;
      while (end > begin + 1 && !CutAllowed(line, classes_, end))
        --end;
      // One run of 32767 letters of a single class: cut it anyway.
      if (end == begin + 1) end = begin + kLongestWalk;
    }
    const std::span<uint8_t> piece = line.subspan(begin, end - begin);
    kase::RecaseLineText(piece, std::span<const uint8_t>(classes_).subspan(begin, end - begin),
                         static_cast<int16_t>(piece.size()), settings_.class_modes, words,
                         scratch_);
    begin = end;
  }

  if (settings_.code_page == CodePage::kUtf8) {
    for (std::size_t i = 0; i < line.size(); ++i)
      if (original_[i] >= 0x80) line[i] = original_[i];
  }
  return next;
}

std::string TextRecaser::Recase(std::string_view text, KeptCounts* kept) {
  std::string out(text);
  pascal::LexState state = pascal::LexState::kCode;
  ForEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t) {
    auto* bytes = reinterpret_cast<uint8_t*>(out.data()) + begin;
    state = RecaseLine({bytes, end - begin}, state);
  });
  if (kept != nullptr) kept->fill(0);
  // Only a text whose re-casing changed something needs the declarations read.
  if (settings_.keep_visible_spellings && out != text) {
    for (const KeptSpan& span : FindKeptSpellings(text, settings_.reserved_words)) {
      const std::string_view written = text.substr(span.begin, span.end - span.begin);
      if (out.compare(span.begin, written.size(), written) == 0) continue;  // nothing to keep
      out.replace(span.begin, written.size(), written);
      if (kept != nullptr) ++(*kept)[static_cast<std::size_t>(span.kind)];
    }
  }
  return out;
}

std::vector<LineChange> TextRecaser::Changes(std::string_view text, KeptCounts* kept) {
  const std::string recased = Recase(text, kept);
  std::vector<LineChange> changes;
  std::size_t number = 0;
  ForEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t) {
    const std::string_view line = std::string_view(recased).substr(begin, end - begin);
    if (line != text.substr(begin, end - begin))
      changes.push_back({number, begin, std::string(line)});
    ++number;
  });
  return changes;
}

std::string RecaseText(std::string_view text, const RecaseSettings& settings) {
  return TextRecaser(settings).Recase(text);
}

}  // namespace recase
