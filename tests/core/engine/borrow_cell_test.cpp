/*
 * Checks that a cell counts as borrowed while the borrowed value is in scope, and that changes
 * made through it stay.
 */
#include "kestrune/core/engine/borrow_cell.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrune::core {
namespace {

TEST(BorrowCellTest, BorrowsOneAfterAnother) {
  BorrowCell<std::string> cell("a");
  {
    auto value = cell.borrow();
    EXPECT_TRUE(cell.is_borrowed());
    *value += "b";
  }
  EXPECT_FALSE(cell.is_borrowed());
  EXPECT_EQ(*cell.borrow(), "ab");
}

} // namespace
} // namespace kestrune::core
