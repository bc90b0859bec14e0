// SIGINT and SIGTERM end serving through Server::Interrupt. The signals are
// blocked everywhere and taken by one thread with sigwait, so no handler runs
// in signal context and Interrupt may take locks freely.
#include "mcp/signal_watch.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "util/log.h"

namespace korvel::mcp {

void InterruptOnSignals(Server& server) { InterruptOnSignals(server.InterruptHandle()); }

void InterruptOnSignals(std::function<void()> interrupt) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (int err = pthread_sigmask(SIG_BLOCK, &set, nullptr); err != 0) {
    Log("cannot block interrupt signals: error " + std::to_string(err));
    return;
  }
  std::thread([set, interrupt = std::move(interrupt)] {
    for (;;) {
      int sig = 0;
      // Interrupt is idempotent: a second signal finds serving already ended.
      if (sigwait(&set, &sig) == 0) interrupt();
    }
  }).detach();
}

}  // namespace korvel::mcp
