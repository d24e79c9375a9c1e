/*
 * Parses the pieces of a script line for the scripted guest and formats values for its failure
 * messages. Tokenize splits a line into words and quoted strings. Hex, Dec and ParseAddress turn
 * tokens into bounded numbers. FindRegister and ParseAssignments map REG=V tokens onto word
 * registers, byte halves or flag bits. Hex4, Hex2 and Printable render what a check found.
 */
#include "tests/script_syntax.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace script {

namespace {

// Rejects empty text, overflow (errno is cleared first, since strtoul only sets it on failure),
// trailing characters and a leading minus, which strtoul would otherwise accept and negate; "12g"
// fails.
std::optional<unsigned long> ParseNumber(const std::string& text, int base) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || text[0] == '-') return std::nullopt;
  return value;
}

}  // namespace

std::optional<unsigned long> Hex(const std::string& text) {
  return ParseNumber(text, 16);
}
std::optional<unsigned long> Dec(const std::string& text) {
  return ParseNumber(text, 10);
}

std::optional<std::vector<Token>> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    // Spaces, tabs and CR separate tokens, so a script with CR LF line ends parses the same as one
    // with LF.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    Token token;
    if (line[i] != '"') {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        token.text.push_back(line[i++]);
      tokens.push_back(token);
      continue;
    }
    // A quoted token may be empty or hold spaces. A missing closing quote or a trailing backslash
    // fails the whole line.
    token.quoted = true;
    ++i;
    for (;;) {
      if (i >= line.size()) return std::nullopt;
      char c = line[i++];
      if (c == '"') break;
      if (c != '\\') {
        token.text.push_back(c);
        continue;
      }
      if (i >= line.size()) return std::nullopt;
      char e = line[i++];
      // Any other escaped character, such as a quote or a backslash, stands for itself.
      if (e == 'r')
        token.text.push_back('\r');
      else if (e == 'n')
        token.text.push_back('\n');
      else if (e == 't')
        token.text.push_back('\t');
      else if (e == 'x') {
        // \x takes exactly two hex digits: "\x07" gives byte 7, while "\x7" before the closing
        // quote fails, because 7" is no hex number.
        std::optional<unsigned long> code =
            i + 2 <= line.size() ? Hex(std::string(line.substr(i, 2))) : std::nullopt;
        if (!code) return std::nullopt;
        token.text.push_back(static_cast<char>(*code));
        i += 2;
      } else
        token.text.push_back(e);
    }
    tokens.push_back(token);
  }
  return tokens;
}

std::optional<Address> ParseAddress(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::optional<unsigned long> segment = Hex(text.substr(0, colon));
  std::optional<unsigned long> offset = Hex(text.substr(colon + 1));
  // Both parts are limited to 16 bits: "8000:0010" gives segment 8000h and offset 10h.
  if (!segment || !offset || *segment > 0xFFFF || *offset > 0xFFFF) return std::nullopt;
  return Address{static_cast<uint16_t>(*segment), static_cast<uint16_t>(*offset)};
}

std::string Hex4(unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
  return buffer;
}

std::string Hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
  return buffer;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so every \x in the output is an escape: the bytes a, b, 7
    // print as ab\x07.
    if (c >= 0x20 && c < 0x7F && c != '\\')
      out.push_back(static_cast<char>(c));
    else
      out += "\\x" + Hex2(c);
  }
  return out;
}

// The map is ordered by name, so ExpectUnchanged reports changed registers in alphabetical order.
const std::map<std::string, uint16_t Registers::*>& WordRegisters() {
  static const std::map<std::string, uint16_t Registers::*> names = {
      {"ax", &Registers::ax}, {"bx", &Registers::bx},      {"cx", &Registers::cx},
      {"dx", &Registers::dx}, {"si", &Registers::si},      {"di", &Registers::di},
      {"bp", &Registers::bp}, {"sp", &Registers::sp},      {"ds", &Registers::ds},
      {"es", &Registers::es}, {"ss", &Registers::ss},      {"cs", &Registers::cs},
      {"ip", &Registers::ip}, {"flags", &Registers::flags}};
  return names;
}

std::optional<RegisterRef> FindRegister(const std::string& name) {
  const auto& words = WordRegisters();
  if (auto it = words.find(name); it != words.end()) return RegisterRef{it->second};
  if (name == "zf") return RegisterRef{&Registers::flags, RegisterRef::kBit, machine::kZeroFlag};
  if (name == "cf") return RegisterRef{&Registers::flags, RegisterRef::kBit, machine::kCarryFlag};
  // A byte half is found through its word: "bh" looks up "bx", so "sh" fails because "sx" is no
  // register.
  if (name.size() == 2 && (name[1] == 'h' || name[1] == 'l')) {
    if (auto it = words.find(name.substr(0, 1) + "x"); it != words.end())
      return RegisterRef{it->second, name[1] == 'h' ? RegisterRef::kHigh : RegisterRef::kLow};
  }
  return std::nullopt;
}

std::optional<std::vector<Assignment>> ParseAssignments(std::span<const Token> tokens) {
  std::vector<Assignment> out;
  for (const Token& t : tokens) {
    std::size_t eq = t.text.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::optional<RegisterRef> ref = FindRegister(t.text.substr(0, eq));
    std::optional<unsigned long> value = Hex(t.text.substr(eq + 1));
    // A value above the reference's Max() rejects the whole line instead of being cut to fit.
    if (!ref || !value || *value > ref->Max()) return std::nullopt;
    out.push_back({t.text.substr(0, eq), *ref, static_cast<unsigned>(*value)});
  }
  return out;
}

}  // namespace script
