#include "recase/recase_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "casing/recasing/recase_line.h"
#include "casing/text.h"

namespace recase {

namespace {

// The most a single walk takes: the service's count is a signed 16-bit number.
constexpr std::size_t kLongestWalk = std::numeric_limits<int16_t>::max();
// The classes held at once: enough to judge the cut after a whole walk.
constexpr std::size_t kClassWindow = 2 * kLongestWalk;

// True when a byte of `bytes` is above 7Fh; most lines have none, and are looked at eight
// bytes at a time.
bool HasHighByte(std::string_view bytes) {
  uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t eight;
    std::memcpy(&eight, bytes.data() + i, 8);
    any |= eight;
  }
  for (; i < bytes.size(); ++i)
    any |= static_cast<uint8_t>(bytes[i]);
  return (any & 0x8080808080808080u) != 0;
}

}  // namespace

// Takes the tokens of one line in order and walks the line piece by piece as their classes come
// in, so a line of any length needs only a window of classes: kase's walk runs on at most
// kLongestWalk characters at once, and a piece is cut only where no letter run of one class is
// split, which the walk never looks across, so the result is the one a single walk would give.
class TextRecaser::LineWalk final : public pascal::TokenSink {
 public:
  // `finder`, when given, gets every token too: the text is tokenized once for both.
  LineWalk(TextRecaser& recaser, std::string_view source, uint8_t* out,
           KeptSpellingFinder* finder = nullptr)
      : recaser_(recaser),
        classes_(recaser.classes_.data()),
        source_(source),
        out_(out),
        finder_(finder) {}

  void Add(const pascal::Token& token) override {
    if (finder_ != nullptr) finder_->Add(token);
    const auto syntax_class = static_cast<uint8_t>(token.syntax_class);
    // Most tokens are short: eight bytes are stored at once where the window has room for them;
    // those past the token are written over by what follows, and never walked.
    if (token.end - token.begin <= 8 && held_ + 8 <= kClassWindow) {
      const uint64_t eight = 0x0101010101010101u * syntax_class;
      std::memcpy(classes_ + held_, &eight, 8);
      held_ += token.end - token.begin;
      if (held_ == kClassWindow) WalkPieces(false);
      return;
    }
    for (std::size_t at = token.begin; at < token.end;) {
      const std::size_t n = std::min(kClassWindow - held_, token.end - at);
      std::memset(classes_ + held_, syntax_class, n);
      held_ += n;
      at += n;
      if (held_ == kClassWindow) WalkPieces(false);
    }
  }
  void Finish() { WalkPieces(true); }

 private:
  // True when the walk may be cut in front of window index i: i does not continue a letter run
  // of the class of i - 1. Modes C and D are the only ones that look past one character, and
  // only along such a run.
  bool CutAllowed(std::size_t i) const {
    const auto at = [&](std::size_t k) { return static_cast<uint8_t>(source_[start_ + k]); };
    return !(kase::IsAsciiLetter(at(i - 1)) && kase::IsAsciiLetter(at(i)) &&
             classes_[i - 1] == classes_[i]);
  }

  // Walks pieces from the window's start while the cut after a whole walk can be judged (more
  // than a walk's worth is held) or, at the line's end, until everything held is walked.
  void WalkPieces(bool at_end) {
    std::size_t begin = 0;
    while (held_ - begin > kLongestWalk || (at_end && begin < held_)) {
      std::size_t end = held_;
      if (end - begin > kLongestWalk) {
        end = begin + kLongestWalk;
        while (end > begin + 1 && !CutAllowed(end))
          --end;
        // One run of 32767 letters of a single class: cut it anyway.
        if (end == begin + 1) end = begin + kLongestWalk;
      }
      Walk(begin, end);
      begin = end;
    }
    std::memmove(classes_, classes_ + begin, held_ - begin);
    held_ -= begin;
    start_ += begin;
  }

  void Walk(std::size_t begin, std::size_t end) {
    const RecaseSettings& settings = recaser_.settings_;
    const kase::WordLists& words = settings.words != nullptr ? *settings.words : recaser_.no_words_;
    const std::span<uint8_t> piece(out_ + start_ + begin, end - begin);
    kase::RecaseLineText(piece, std::span<const uint8_t>(classes_ + begin, end - begin),
                         static_cast<int16_t>(piece.size()), settings.class_modes, words,
                         recaser_.scratch_);
    const std::string_view original = source_.substr(start_ + begin, end - begin);
    if (settings.code_page == CodePage::kUtf8 && HasHighByte(original)) {
      for (std::size_t i = 0; i < original.size(); ++i)
        if (static_cast<uint8_t>(original[i]) >= 0x80) piece[i] = original[i];
    }
  }

  TextRecaser& recaser_;
  uint8_t* classes_;      // the window: the classes of the line's bytes from start_ on
  std::size_t held_ = 0;  // classes in the window
  std::string_view source_;
  uint8_t* out_;
  KeptSpellingFinder* finder_;
  std::size_t start_ = 0;
};

TextRecaser::TextRecaser(const RecaseSettings& settings)
    : settings_(settings), classes_(kClassWindow) {}

pascal::LexState TextRecaser::StartState() const {
  return pascal::LexState::StartOfFile(settings_.mode);
}

pascal::LexState TextRecaser::RecaseInto(std::string_view source, uint8_t* out,
                                         pascal::LexState state) {
  LineWalk walk(*this, source, out);
  const pascal::LexState next = pascal::TokenizeLine(source, state, walk, settings_.reserved_words);
  walk.Finish();
  return next;
}

pascal::LexState TextRecaser::RecaseLine(std::span<uint8_t> line, pascal::LexState state) {
  original_.assign(line.begin(), line.end());
  return RecaseInto({reinterpret_cast<const char*>(original_.data()), original_.size()},
                    line.data(), state);
}

std::string TextRecaser::Recase(std::string_view text, KeptCounts* kept) {
  std::string out(text);
  pascal::LexState state = StartState();
  // The spellings to keep are found from the same tokens, as they come.
  std::optional<KeptSpellingFinder> finder;
  if (settings_.keep_visible_spellings) finder.emplace(text);
  ForEachLine(text, [&](std::size_t begin, std::size_t end, std::size_t) {
    const std::string_view line = text.substr(begin, end - begin);
    if (finder) finder->StartLine(begin);
    LineWalk walk(*this, line, reinterpret_cast<uint8_t*>(out.data()) + begin,
                  finder ? &*finder : nullptr);
    state = pascal::TokenizeLine(line, state, walk, settings_.reserved_words);
    walk.Finish();
  });
  if (kept != nullptr) kept->fill(0);
  // Only a text whose re-casing changed something needs the declarations read.
  if (finder && out != text) {
    for (const KeptSpan& span : finder->Finish()) {
      const std::string_view written = text.substr(span.begin, span.end - span.begin);
      if (out.compare(span.begin, written.size(), written) == 0) continue;  // nothing to keep
      out.replace(span.begin, written.size(), written);
      if (kept != nullptr) ++(*kept)[static_cast<std::size_t>(span.kind)];
    }
  }
  return out;
}

std::vector<LineChange> TextRecaser::Changes(std::string_view text, KeptCounts* kept) {
  // Which spellings are kept depends on the whole text, so the whole text is re-cased first.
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
