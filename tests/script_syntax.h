#pragma once
// The pieces of the scripted guest's lines: tokens, numbers, addresses and registers by name.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/registers.h"

namespace script {

using machine::Registers;

// Hexadecimal and decimal numbers without sign; nullopt for anything else.
std::optional<unsigned long> Hex(const std::string& text);
std::optional<unsigned long> Dec(const std::string& text);

struct Token {
  std::string text;
  bool quoted = false;
};

// Splits a line at blanks; a double-quoted string is one token with its escapes resolved.
std::optional<std::vector<Token>> Tokenize(std::string_view line);

struct Address {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

// SEG:OFF, both hexadecimal.
std::optional<Address> ParseAddress(const std::string& text);

std::string Hex4(unsigned value);
std::string Hex2(unsigned value);
// Bytes as text for a message: printable ASCII as it is, the rest as \xHH.
std::string Printable(std::string_view bytes);

// The registers by name: a whole register, a byte half or a flag bit.
struct RegisterRef {
  uint16_t Registers::*field = nullptr;
  enum Part { kWord, kHigh, kLow, kBit } part = kWord;
  uint16_t bit = 0;

  unsigned Get(const Registers& regs) const {
    const uint16_t v = regs.*field;
    switch (part) {
      case kHigh:
        return v >> 8;
      case kLow:
        return v & 0xFF;
      case kBit:
        return (v & bit) != 0;
      case kWord:
        break;
    }
    return v;
  }
  void Set(Registers& regs, unsigned value) const {
    uint16_t& v = regs.*field;
    switch (part) {
      case kHigh:
        v = static_cast<uint16_t>((v & 0x00FF) | (value & 0xFF) << 8);
        break;
      case kLow:
        v = static_cast<uint16_t>((v & 0xFF00) | (value & 0xFF));
        break;
      case kBit:
        v = static_cast<uint16_t>(value ? (v | bit) : (v & ~bit));
        break;
      case kWord:
        v = static_cast<uint16_t>(value);
        break;
    }
  }
  unsigned Max() const { return part == kWord ? 0xFFFF : part == kBit ? 1 : 0xFF; }
};

// The whole registers by name: ax bx cx dx si di bp sp ds es ss cs ip flags.
const std::map<std::string, uint16_t Registers::*>& WordRegisters();
// A whole register, a byte half (ah al bh bl ch cl dh dl) or a flag bit (zf cf).
std::optional<RegisterRef> FindRegister(const std::string& name);

struct Assignment {
  std::string name;
  RegisterRef ref;
  unsigned value = 0;
};

// NAME=HEX tokens; nullopt when a name is unknown or a value does not fit.
std::optional<std::vector<Assignment>> ParseAssignments(std::span<const Token> tokens);

}  // namespace script
