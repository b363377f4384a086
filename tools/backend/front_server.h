// The backend's HTTPS front: it accepts connections itself and reads each request whole (TLS
// handshake, head and body, chunked bodies decoded) within a time limit and a size limit on a
// thread of that connection, before httplib's routing sees it. A slow or oversized client then
// costs one waiting thread for a bounded time and never holds the threads that answer others.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tb {

struct FrontLimits {
  std::chrono::milliseconds receive{5000};  // TLS handshake (first request), head and body
  std::chrono::milliseconds idle{2000};     // waiting for the next request on a kept connection
  std::chrono::milliseconds send{10000};    // without progress while writing an answer
  size_t maxHead = 64 * 1024;
  size_t maxBody = 1 << 20;
  int maxConnections = 256;  // further clients wait in the listen queue
  int maxRequestsPerConnection = 100;
};

class FrontServer : public httplib::SSLServer {
 public:
  FrontServer(const std::string& certFile, const std::string& keyFile, FrontLimits limits = {});
  ~FrontServer() override;

  // Binds host:port (port 0: any free port); returns the port or -1.
  int bindTo(const std::string& host, int port);
  void serve();  // blocks until stopServing(); returns once every connection has ended
  void stopServing();

  const FrontLimits& limits() const { return limits_; }

  // The Range header of the request being answered on the calling thread: the front takes it out
  // of the request so that it is applied once, to the finished answer (see byte_ranges.h).
  static const std::optional<std::string>& currentRange();

  class Connection;  // one accepted TLS connection (front_server.cpp)

 private:
  void runConnection(int fd);

  FrontLimits limits_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> open_;  // connection sockets, shut down on stop
  int active_ = 0;
};

}  // namespace tb
