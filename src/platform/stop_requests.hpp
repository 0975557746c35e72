#pragma once

#include <functional>
#include <memory>

namespace tavro {

// While an object lives, the user's request to stop the program calls `on_stop`, once, on a
// thread of its own: Ctrl+C, and SIGTERM on Linux; on Windows Ctrl+C, Ctrl+Break and the closing
// of the console window (or the user's log-off). Windows ends a process a few seconds after its
// window was closed; the program uses that time to stop as after Ctrl+C.
class StopRequests {
 public:
  explicit StopRequests(std::function<void()> on_stop);
  ~StopRequests();
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tavro
