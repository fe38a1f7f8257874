// serve_pipe over the Linux stand-in of the pipe: a pipe held by another server is refused
// with the taken-pipe text, and the main channel is let go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/server/dispatch/dispatcher.h"
#include "apps/server/dispatch/main_loop.h"
#include "apps/server/ipc/pipe_transport.h"
#include "tests/server/support/dispatcher_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace kestrune::server {
namespace {

TEST(ServePipe, RefusesAPipeThatAnotherServerHolds) {
  testing::TempDir runtime;
  const testing::ScopedEnv runtime_folder("XDG_RUNTIME_DIR", runtime.path().string());
  {
    auto first = open_pipe_listener(kPipeName);
    ASSERT_TRUE(first.has_value()) << to_string(first.error());

    auto h = testing::make_dispatcher();
    auto [tx, rx] = base::make_channel<MainMessage>();
    const base::Sender<MainMessage> kept = tx;
    auto served = serve_pipe(kPipeName, h.dispatcher, std::move(tx), std::move(rx));
    ASSERT_FALSE(served.has_value());
    EXPECT_EQ(served.error().message, kPipeTakenMessage);
    EXPECT_FALSE(kept.send(MainMessage{UiEvent{}})); // the receiving end is gone
  }
}

} // namespace
} // namespace kestrune::server
