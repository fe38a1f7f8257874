// BorrowCell<T>: engine state that read-only operations fill (the candidate query writes its
// caches and snapshot through a const Engine), with a check that no operation borrows the same
// state twice at once. A nested borrow is a bug, not an error: it stops the program.
//
//   auto cache = engine.span_cache.borrow();   // released at the end of the scope
//   cache->clear();
#pragma once

#include <utility>

#include "kestrune/base/fatal.h"

namespace kestrune::core {

template <class T> class BorrowCell {
public:
  class Borrow {
  public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { cell_.borrowed_ = false; }

    T& operator*() const { return cell_.value_; }
    T* operator->() const { return &cell_.value_; }

  private:
    friend class BorrowCell;
    explicit Borrow(const BorrowCell& cell) : cell_(cell) {
      if (cell_.borrowed_) {
        base::fatal("engine state borrowed while already borrowed");
      }
      cell_.borrowed_ = true;
    }
    const BorrowCell& cell_;
  };

  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(BorrowCell&& other) noexcept : value_(std::move(other.value_)) {}
  BorrowCell& operator=(BorrowCell&& other) noexcept {
    value_ = std::move(other.value_);
    return *this;
  }
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  Borrow borrow() const { return Borrow(*this); }
  bool is_borrowed() const { return borrowed_; }

private:
  mutable T value_{};
  mutable bool borrowed_ = false;
};

} // namespace kestrune::core
