#include "platform/stop_requests.hpp"

#include <mutex>
#include <thread>

#include "platform/windows/wide_text.hpp"

namespace tavro {
namespace {

// The console calls its control handlers on a thread of its own, with no argument of ours.
std::mutex g_mutex;
std::function<void()> g_on_stop;

BOOL WINAPI on_console_event(DWORD event) {
  std::function<void()> call;
  {
    std::lock_guard lock(g_mutex);
    call = std::move(g_on_stop);
    g_on_stop = nullptr;
  }
  if (call) call();
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      // The window is closing (or the user logs off): returning would end the process at once.
      // Waiting here gives the stop its time; the process ends when the program has stopped, or
      // when Windows' own limit for a closing window runs out.
      for (;;) Sleep(INFINITE);
  }
}

}  // namespace

struct StopRequests::State {
  bool installed = false;
};

StopRequests::StopRequests(std::function<void()> on_stop) : state_(std::make_unique<State>()) {
  {
    std::lock_guard lock(g_mutex);
    g_on_stop = std::move(on_stop);
  }
  state_->installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
}

StopRequests::~StopRequests() {
  if (state_->installed) SetConsoleCtrlHandler(on_console_event, FALSE);
  std::lock_guard lock(g_mutex);
  g_on_stop = nullptr;
}

}  // namespace tavro
