#include "machine/mouse.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

Registers Int33(MouseService& mouse, uint16_t ax, uint16_t bx = 0x1234) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  mouse.Handle(regs);
  return regs;
}

TEST(MouseTest, ResetReportsNoMouse) {
  MouseService mouse;
  Registers regs = Int33(mouse, 0x0000);
  EXPECT_EQ(regs.ax, 0);
  EXPECT_EQ(regs.bx, 0);
}

TEST(MouseTest, ShowAndHideKeepAVisibilityCount) {
  MouseService mouse;
  EXPECT_EQ(mouse.visibility(), -1);
  Int33(mouse, 0x0001);
  EXPECT_EQ(mouse.visibility(), 0);
  Int33(mouse, 0x0001);  // shown stays at 0
  EXPECT_EQ(mouse.visibility(), 0);
  Int33(mouse, 0x0002);
  Int33(mouse, 0x0002);
  EXPECT_EQ(mouse.visibility(), -2);
  Int33(mouse, 0x0001);
  EXPECT_EQ(mouse.visibility(), -1);
  Int33(mouse, 0x0000);
  EXPECT_EQ(mouse.visibility(), -1);
  Registers other = Int33(mouse, 0x0003, 0x5555);
  EXPECT_EQ(other.ax, 0x0003);
  EXPECT_EQ(other.bx, 0x5555);
}

}  // namespace
}  // namespace machine
