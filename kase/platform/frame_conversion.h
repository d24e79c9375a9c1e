#pragma once
// kase's view of the caller's registers and the machine's are the same register file.

#include "kase/cpu_frame.h"
#include "machine/registers.h"

namespace kase {

inline CpuFrame ToFrame(const machine::Registers& r) {
  return CpuFrame{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp,
                  r.sp, r.ds, r.es, r.ss, r.cs, r.ip, r.flags};
}

inline machine::Registers ToRegisters(const CpuFrame& f) {
  machine::Registers r;
  r.ax = f.ax, r.bx = f.bx, r.cx = f.cx, r.dx = f.dx, r.si = f.si, r.di = f.di, r.bp = f.bp;
  r.sp = f.sp, r.ds = f.ds, r.es = f.es, r.ss = f.ss, r.cs = f.cs, r.ip = f.ip;
  r.flags = f.flags;
  return r;
}

inline FarAddress ToAddress(machine::FarPtr p) {
  return {p.segment, p.offset};
}
inline machine::FarPtr ToFarPtr(FarAddress a) {
  return {a.segment, a.offset};
}

}  // namespace kase
