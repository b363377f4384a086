// tesmora-backend --config FILE
#include "backend.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <thread>

int main(int argc, char** argv) {
  std::string configPath;
  for (int i = 1; i < argc; ++i) {
    // A trailing --config without a value falls through to the usage message; if the option is
    // repeated, the last one wins.
    if (std::strcmp(argv[i], "--config") == 0 && i + 1 < argc) {
      configPath = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s --config FILE\n", argv[0]);
      return 2;
    }
  }
  if (configPath.empty()) {
    std::fprintf(stderr, "usage: %s --config FILE\n", argv[0]);
    return 2;
  }

  // SIGTERM and SIGINT are taken by one waiting thread, which stops the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Must come before any thread starts, because new threads inherit the mask. A thread with these
  // signals unblocked could receive one and end the process at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A write to a connection the client has closed then fails with an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    tb::Backend backend(tb::Config::fromFile(configPath));
    int port = backend.prepare();
    // A signal that arrives during prepare() stays pending and is picked up here.
    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      tb::logLine(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
      backend.stop();
    });
    std::string host = backend.config().listenHost;
    // An IPv6 address needs brackets in a URL: ::1 is printed as [::1].
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    std::cout << "listening on https://" << host << ":" << port << std::endl;
    backend.serve();
    // serve() also returns when listening fails; wake the waiter either way.
    pthread_kill(waiter.native_handle(), SIGTERM);
    // The thread uses backend and stopSignals by reference, so it must end before they go out of
    // scope.
    waiter.join();
    tb::logLine("stopped");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tesmora-backend: %s\n", e.what());
    return 1;
  }
  return 0;
}
