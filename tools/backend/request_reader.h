// Reading one HTTP/1.1 request whole (head, then a Content-Length or chunked body) from what a
// connection receives, within a size limit and a deadline. Apart from the connection so that the
// reader can be driven by any source of bytes.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace tb {

// Where the bytes come from: `in` holds what has arrived and not yet been read.
class RequestSource {
 public:
  virtual ~RequestSource() = default;
  // Appends what arrives to `in`; false on end of stream, error or the deadline.
  virtual bool fill(std::chrono::steady_clock::time_point deadline) = 0;
  // Writes everything (the interim "100 Continue"); false when the peer takes nothing for `stall`.
  virtual bool writeAll(const char* p, size_t n, std::chrono::milliseconds stall) = 0;

  std::string in;
};

struct RequestLimits {
  size_t maxHead;
  size_t maxBody;
  std::chrono::milliseconds send;
};

struct Refusal {
  int status;
  std::string why;
};

// A request read whole: the head as the routes will see it and the decoded body.
struct Received {
  std::string head;  // request line and headers, without Content-Length/Transfer-Encoding/Range/Expect
  std::string requestLine;
  std::optional<std::string> range;
  std::string body;
  bool framed = false;  // the client sent a body (length or chunked)
};

// Reads one request from the source. Returns a refusal for what must be answered without
// routing; an empty `why` with status 0 means the connection is simply to be closed.
std::optional<Refusal> receiveRequest(RequestSource& c, const RequestLimits& lim,
                                      std::chrono::steady_clock::time_point deadline, Received& r);

}  // namespace tb
