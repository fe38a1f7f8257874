// Standard output on Linux: a terminal shows colour, a pipe does not.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "apps/server/startup/console.h"

namespace kestrune::server {
namespace {

// Standard output replaced by `fd` while the object lives.
class StandardOutputAs {
public:
  // The first flush sends text already buffered in stdout to the original output instead of to
  // `fd`. The caller still owns `fd` and closes it.
  explicit StandardOutputAs(int fd) : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    ::dup2(fd, STDOUT_FILENO);
  }
  // Flushing before the switch back sends text buffered during the object's life to the
  // replacement.
  ~StandardOutputAs() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  // A copy would restore and close the same saved descriptor a second time.
  StandardOutputAs(const StandardOutputAs&) = delete;
  StandardOutputAs& operator=(const StandardOutputAs&) = delete;

private:
  int saved_;
};

TEST(StandardOutputColour, ATerminalShowsItAPipeDoesNot) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // The terminal side can be opened only after grantpt and unlockpt; O_NOCTTY keeps it from
  // becoming the process's controlling terminal.
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  {
    StandardOutputAs output(terminal);
    EXPECT_TRUE(standard_output_shows_colour());
  }
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  {
    StandardOutputAs output(pipe_ends[1]);
    EXPECT_FALSE(standard_output_shows_colour());
  }
  for (const int fd : {terminal, master, pipe_ends[0], pipe_ends[1]}) {
    ::close(fd);
  }
}

} // namespace
} // namespace kestrune::server
