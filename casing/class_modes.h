#pragma once
// The syntax classes of a line and the case mode each class is re-cased by: what kase's settings
// fill in and what every re-casing reads.

#include <array>
#include <cstdint>

namespace kase {

// Correction mode of one syntax class.
enum class CaseMode : uint8_t {
  kLeave = 0,       // N
  kLower = 1,       // L
  kUpper = 2,       // U
  kCapitalise = 3,  // C
  kDictionary = 4,  // D
};

// SyntaxClass of a character, as the IDE hands it over: 0 to 8.
using SyntaxClass = uint8_t;
inline constexpr int kSyntaxClassCount = 9;

// One CaseMode per SyntaxClass. Entry 0 has no configuration key and stays upper case.
using ClassModeTable = std::array<CaseMode, kSyntaxClassCount>;
inline constexpr ClassModeTable kInitialClassModes = {
    CaseMode::kUpper, CaseMode::kLeave, CaseMode::kLeave, CaseMode::kLower, CaseMode::kDictionary,
    CaseMode::kLeave, CaseMode::kLeave, CaseMode::kUpper, CaseMode::kLeave,
};

}  // namespace kase
