#include "platform/stop_requests.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

namespace tavro {
namespace {

// The signal handler can only write to a pipe; a thread reads it and calls back.
int g_pipe_write = -1;

void on_signal(int) {
  const int saved = errno;
  const char byte = 1;
  if (::write(g_pipe_write, &byte, 1) < 0) {
    // Nothing to do inside a signal handler; a full pipe already holds a stop request.
  }
  errno = saved;
}

}  // namespace

struct StopRequests::State {
  int pipe_read = -1;
  int pipe_write = -1;
  struct sigaction old_int {};
  struct sigaction old_term {};
  std::thread waiter;
};

StopRequests::StopRequests(std::function<void()> on_stop) : state_(std::make_unique<State>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  state_->pipe_read = fds[0];
  state_->pipe_write = fds[1];
  g_pipe_write = fds[1];
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &state_->old_int);
  ::sigaction(SIGTERM, &action, &state_->old_term);
  state_->waiter = std::thread([fd = fds[0], on_stop = std::move(on_stop)] {
    char byte = 0;
    for (;;) {
      const ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      // A signal writes 1; the destructor writes 0 to end the wait.
      if (n == 1 && byte == 1) on_stop();
      return;
    }
  });
}

StopRequests::~StopRequests() {
  if (state_->pipe_write < 0) return;
  ::sigaction(SIGINT, &state_->old_int, nullptr);
  ::sigaction(SIGTERM, &state_->old_term, nullptr);
  const char byte = 0;
  if (::write(state_->pipe_write, &byte, 1) < 0) {
    // The waiter has already ended after a signal.
  }
  state_->waiter.join();
  g_pipe_write = -1;
  ::close(state_->pipe_read);
  ::close(state_->pipe_write);
}

}  // namespace tavro
