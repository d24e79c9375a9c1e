#pragma once
// Re-casing one line of text: every character by the CaseMode of its SyntaxClass, runs of letters
// in mode D by dictionary matching. kase's service 65h calls it behind its gate; tools that
// re-case whole files call it for every line.

#include <cstdint>
#include <span>

#include "casing/class_modes.h"
#include "casing/dictionary/word_lists.h"
#include "casing/recasing/dictionary_matching.h"

namespace kase {

// Re-cases the first `count` characters of `text`, each by the mode of its class in `classes`
// (classes above 8 are left unchanged). A count that is not positive gives no walk; a count
// beyond either span is cut to it. The number of characters never changes.
void RecaseLineText(std::span<uint8_t> text, std::span<const uint8_t> classes, int16_t count,
                    const ClassModeTable& modes, const WordLists& words, MatchScratch& scratch);

}  // namespace kase
