// Interrupt 1Ah, time of day.
//
//   AH=00h  CX:DX tick count, AL midnight flag (then cleared)
//   AH=01h  set the tick count from CX:DX
//   other   registers unchanged
//
// CLOCK sub-operations: 0 read, 1 freeze at the current count, 2 run again from the current
// count, 3 set to `value`, 4 advance by `value` ticks. Passing 1800B0h wraps to the next day and
// sets the midnight flag.

#include "machine/bios_clock.h"

#include <time.h>

#include "machine/bios_data.h"

namespace machine {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;

int64_t Nanoseconds(const timespec& t) {
  return t.tv_sec * kNanosecondsPerSecond + t.tv_nsec;
}

}  // namespace

int64_t TicksFromNanoseconds(int64_t nanoseconds) {
  // 1193180 / 65536 ticks a second; 128-bit so a long run cannot overflow.
  return static_cast<int64_t>(static_cast<__int128>(nanoseconds) * 1193180 /
                              (static_cast<__int128>(65536) * kNanosecondsPerSecond));
}

TickSource RealTickSource() {
  timespec wall, steady;
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &steady);
  tm local;
  localtime_r(&wall.tv_sec, &local);
  const int64_t since_midnight =
      (int64_t{local.tm_hour} * 3600 + local.tm_min * 60 + local.tm_sec) * kNanosecondsPerSecond +
      wall.tv_nsec;
  const int64_t steady_start = Nanoseconds(steady);
  return [since_midnight, steady_start] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return TicksFromNanoseconds(since_midnight + Nanoseconds(now) - steady_start);
  };
}

ClockService::ClockService(Memory& memory, TickSource source)
    : memory_(memory), source_(std::move(source)), last_ticks_(source_()) {
  memory_.Write32(bda::kSegment, bda::kTickCount, 0);
  memory_.Write8(bda::kSegment, bda::kMidnightFlag, 0);
  Advance(static_cast<uint64_t>(last_ticks_ % kTicksPerDay));
  memory_.Write8(bda::kSegment, bda::kMidnightFlag, 0);
}

uint32_t ClockService::Count() const {
  return memory_.Read32(bda::kSegment, bda::kTickCount);
}

void ClockService::Advance(uint64_t ticks) {
  uint64_t count = Count();
  if (count >= kTicksPerDay) {  // a program stored a count past the day: wrap it too
    count %= kTicksPerDay;
    memory_.Write8(bda::kSegment, bda::kMidnightFlag, 1);
  }
  count += ticks;
  if (count >= kTicksPerDay) {
    count %= kTicksPerDay;
    memory_.Write8(bda::kSegment, bda::kMidnightFlag, 1);
  }
  memory_.Write32(bda::kSegment, bda::kTickCount, static_cast<uint32_t>(count));
}

void ClockService::Sync() {
  const int64_t now = source_();
  if (!frozen_ && now > last_ticks_) Advance(static_cast<uint64_t>(now - last_ticks_));
  last_ticks_ = now;
}

uint32_t ClockService::Operate(ClockOp op, uint32_t value) {
  Sync();
  switch (op) {
    case ClockOp::kRead:
      break;
    case ClockOp::kFreeze:
      frozen_ = true;
      break;
    case ClockOp::kRun:
      frozen_ = false;
      break;
    case ClockOp::kSet:
      memory_.Write32(bda::kSegment, bda::kTickCount, 0);
      Advance(value);
      break;
    case ClockOp::kAdvance:
      Advance(value);
      break;
  }
  return Count();
}

void ClockService::Handle(Registers& regs) {
  switch (regs.ah()) {
    case 0x00: {
      Sync();
      const uint32_t count = Count();
      regs.cx = static_cast<uint16_t>(count >> 16);
      regs.dx = static_cast<uint16_t>(count & 0xFFFF);
      regs.set_al(memory_.Read8(bda::kSegment, bda::kMidnightFlag));
      memory_.Write8(bda::kSegment, bda::kMidnightFlag, 0);
      break;
    }
    case 0x01:
      Operate(ClockOp::kSet, uint32_t{regs.cx} << 16 | regs.dx);
      break;
    default:
      break;
  }
}

}  // namespace machine
