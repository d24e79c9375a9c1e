#pragma once
// Test doubles: a PC with 0x110000 bytes of memory that records every interrupt and answers
// the few services the editor uses, and files kept in a map.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ide/pc.h"

namespace ide {

struct InterruptCall {
  uint8_t number = 0;
  machine::Registers regs;
  // What the services found in memory at the time of the call.
  machine::FarPtr record;      // 66h: the far pointer at SS:[BP+6]
  uint16_t enable_word = 0;    // 65h: SS:[BP-36]
  uint16_t watched_value = 0;  // 65h: the word at record + 20
  uint8_t mark_value = 0;      // 65h: AL of the last 68h
  uint16_t last_key = 0;       // 65h: the last key read with 16h
  std::string text;            // 65h: CX bytes at ES:SI
  std::string classes;         // 65h: CX class bytes at SS:[SS:[BP-38]], as digits
};

class FakePc : public Pc {
 public:
  static constexpr uint16_t kBlockSegment = 0x2000;
  FakePc() = default;
  FakePc(const FakePc&) = delete;
  FakePc& operator=(const FakePc&) = delete;

  // A key code of 0 in `keys` makes one check answer that nothing is waiting.
  std::deque<uint16_t> keys;
  std::vector<InterruptCall> calls;
  int idles = 0;
  bool refuse_memory = false;
  uint16_t columns = 80;
  uint8_t rows = 25;
  // Service 65h's work on the line bytes in memory; none by default.
  std::function<void(const InterruptCall&, machine::Memory&)> recase;
  std::function<void()> on_idle;
  // Called at every key read, before the key is taken.
  std::function<void()> on_read;

  std::optional<machine::Registers> Int(uint8_t number, const machine::Registers& in) override {
    machine::Registers regs = in;
    InterruptCall call;
    call.number = number;
    call.regs = in;
    switch (number) {
      case 0x10:
        if (regs.ah() == 0x00) SetMode();
        if (regs.ah() == 0x02) {
          memory_.Write8(0x40, 0x50, regs.dl());
          memory_.Write8(0x40, 0x51, regs.dh());
        }
        break;
      case 0x16:
        if (keys.empty()) return std::nullopt;  // nobody left to type: the machine hangs up
        if (regs.ah() == 0x11) {
          regs.set_zero_flag(keys.front() == 0);
          if (keys.front() == 0)
            keys.pop_front();
          else
            regs.ax = keys.front();
        } else if (regs.ah() == 0x10) {
          if (on_read) on_read();
          regs.ax = keys.front();
          last_key_ = regs.ax;
          keys.pop_front();
        }
        break;
      case 0x21:
        if (regs.ah() == 0x48) {
          regs.set_carry_flag(refuse_memory);
          regs.ax = refuse_memory ? 8 : kBlockSegment;
        }
        break;
      case 0x65:
        call.enable_word = memory_.Read16(regs.ss, static_cast<uint16_t>(regs.bp - 36));
        call.watched_value = memory_.Read16(watch_.segment, watch_.offset);
        call.mark_value = mark_;
        call.last_key = last_key_;
        for (uint16_t i = 0; i < regs.cx; ++i) {
          call.text +=
              static_cast<char>(memory_.Read8(regs.es, static_cast<uint16_t>(regs.si + i)));
          uint16_t classes = memory_.Read16(regs.ss, static_cast<uint16_t>(regs.bp - 38));
          call.classes +=
              static_cast<char>('0' + memory_.Read8(regs.ss, static_cast<uint16_t>(classes + i)));
        }
        if (recase) recase(call, memory_);
        regs.dx = 0;
        break;
      case 0x66:
        call.record = {memory_.Read16(regs.ss, static_cast<uint16_t>(regs.bp + 8)),
                       memory_.Read16(regs.ss, static_cast<uint16_t>(regs.bp + 6))};
        watch_ = {call.record.segment, static_cast<uint16_t>(call.record.offset + 20)};
        regs.es = call.record.segment;
        regs.di = call.record.offset;
        break;
      case 0x68:
        mark_ = regs.al();
        regs.set_ah(0);
        break;
      default:
        break;
    }
    calls.push_back(call);
    return regs;
  }

  machine::Memory& memory() override { return memory_; }
  void Idle() override {
    ++idles;
    if (on_idle) on_idle();
  }

  uint16_t Cell(int row, int column) const {
    return memory_.Read16(0xB800, static_cast<uint16_t>((row * columns + column) * 2));
  }
  std::string RowText(int row) const {
    std::string out;
    for (int column = 0; column < columns; ++column)
      out += static_cast<char>(Cell(row, column) & 0xFF);
    return out;
  }

 private:
  void SetMode() {
    memory_.Write16(0x40, 0x4A, columns);
    memory_.Write8(0x40, 0x84, static_cast<uint8_t>(rows - 1));
    for (int i = 0; i < columns * rows; ++i)
      memory_.Write16(0xB800, static_cast<uint16_t>(i * 2), 0x0720);
  }

  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(machine::kMemorySize);
  machine::Memory memory_{bytes_};
  machine::FarPtr watch_{};
  uint8_t mark_ = 0;
  uint16_t last_key_ = 0;
};

class FakeFiles : public Files {
 public:
  std::map<std::string, std::string> files;
  bool fail_reads = false;
  bool fail_writes = false;
  int writes = 0;

  FileContents Read(const std::string& path) override {
    if (fail_reads) return {ReadStatus::kFailed, {}};
    auto it = files.find(path);
    if (it == files.end()) return {ReadStatus::kMissing, {}};
    return {ReadStatus::kOk, it->second};
  }
  WriteResult Write(const std::string& path, std::string_view bytes) override {
    ++writes;
    if (fail_writes) return {false, "No space left on device"};
    files[path] = std::string(bytes);
    return {};
  }
};

}  // namespace ide
