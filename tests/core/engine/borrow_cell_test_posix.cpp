// A nested borrow of engine state stops the program. Death tests fork, which only the Linux
// build does cheaply; the borrowing itself is the same code on both.
#include "kestrune/core/engine/borrow_cell.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::core {
namespace {

TEST(BorrowCellDeathTest, ANestedBorrowStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BorrowCell<std::string> cell;
  EXPECT_DEATH(
      {
        auto outer = cell.borrow();
        auto inner = cell.borrow();
      },
      "engine state borrowed while already borrowed");
}

} // namespace
} // namespace kestrune::core
