/*
 * Runs an httplib server on a thread of its own and answers POST and CONNECT requests with the
 * test's handler. Both kinds pass through Impl::answer, which records the request, calls the
 * handler and then delays or drips the reply. The mutex guards requests and stopping; the
 * destructor sets stopping and wakes the waits, which must end before the server thread can be
 * joined.
 */
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/support/loopback_server.h"

namespace kestrune::test_support {

struct LoopbackServer::Impl {
  Handler handler;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable stopping_changed;
  bool stopping = false;
  std::vector<RecordedRequest> requests;

  void answer(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded{
        .method = request.method, .target = request.target, .headers = {}, .body = request.body};
    for (const auto& [name, value] : request.headers) {
      recorded.headers.emplace_back(name, value);
    }
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler runs and before the delay, so a test can see a request whose
      // answer is still pending.
      requests.push_back(recorded);
    }
    // Called without the mutex, so a handler may call requests(); handlers for concurrent
    // connections can overlap.
    CannedReply reply = handler(recorded);
    if (reply.delay.count() > 0) {
      std::unique_lock lock(mutex);
      stopping_changed.wait_for(lock, reply.delay, [&] { return stopping; });
    }
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers) {
      response.set_header(name, value);
    }
    if (reply.drip.count() == 0) {
      response.set_content(reply.body, "application/json");
      return;
    }
    // Taken first because the lambda's capture moves body out, and the order in which call
    // arguments are evaluated is unspecified.
    const std::size_t size = reply.body.size();
    response.set_content_provider(size, "application/json",
                                  [this, body = std::move(reply.body), drip = reply.drip](
                                      std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                    sink.write(body.data() + offset, 1);
                                    std::unique_lock lock(mutex);
                                    // Returning false aborts the response, which happens once
                                    // stopping is set; a plain timeout returns true and httplib
                                    // asks for the next byte, if one is left.
                                    return !stopping_changed.wait_for(lock, drip,
                                                                      [&] { return stopping; });
                                  });
  }
};

LoopbackServer::LoopbackServer(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  Impl* impl = impl_.get();
  // A CONNECT carries no body and has no route of its own: it is answered before routing.
  impl->server.set_pre_routing_handler(
      [impl](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "CONNECT") {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        impl->answer(request, response);
        return httplib::Server::HandlerResponse::Handled;
      });
  // The pattern also matches the absolute-form targets sent to a proxy.
  impl->server.Post(".*", [impl](const httplib::Request& request, httplib::Response& response) {
    impl->answer(request, response);
  });
  impl->server.set_keep_alive_max_count(1);
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() before the loop runs would be lost, and the join would wait for ever.
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

LoopbackServer::~LoopbackServer() {
  {
    // Set under the mutex so that a wait between its check and its sleep cannot miss the wake-up.
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopping_changed.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::uint16_t LoopbackServer::port() const {
  return static_cast<std::uint16_t>(impl_->port);
}

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port());
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

} // namespace kestrune::test_support
