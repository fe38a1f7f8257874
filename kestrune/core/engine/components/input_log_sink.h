// InputLogSink: where the engine's input-log events go, and NoopInputLogSink, which drops them.
// The input log of the learning records is the real implementation. Every event of the engine
// passes through Engine::push_input_event, which drops it while `no_logging` is set.
#pragma once

#include "kestrune/core/engine/components/input_event.h"

namespace kestrune::core {

class InputLogSink {
public:
  virtual ~InputLogSink() = default;

  // Writes or drops the event; never fails towards the engine.
  virtual void append(InputEvent event) = 0;
  // Buffered events reach the file.
  virtual void flush() = 0;
  virtual bool is_open() const = 0;
};

class NoopInputLogSink final : public InputLogSink {
public:
  void append(InputEvent) override {}
  void flush() override {}
  bool is_open() const override { return false; }
};

} // namespace kestrune::core
