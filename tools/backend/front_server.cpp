/*
 * Takes HTTPS connections on a listening socket and gives each one a detached thread. That thread
 * does the TLS handshake, reads a whole request under a deadline, and only then runs httplib's
 * routing over an in-memory copy of it, while the answer goes straight out over TLS. The accept
 * loop, the connection threads and the stopping call share a mutex, a condition variable, the
 * count of running connections and the set of their sockets. The port has to be bound before
 * serving starts, and the object outlives its threads because its destructor waits for the count
 * to reach zero.
 */
#include "front_server.h"

#include "backend.h"
#include "request_reader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace tb {

namespace {

using Clock = std::chrono::steady_clock;

// Set just before routing and cleared right after it. One thread serves one connection, so a
// thread-local value reaches the handler without a lock or an extra parameter.
thread_local std::optional<std::string> requestRange;

// Rounds down, so with less than a millisecond left the deadline counts as passed. The cap at
// 60,000 keeps the result well inside an int for poll().
int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

// A signal restarts the wait with the full timeout. A hang-up or socket error also gives true, and
// the read or write that follows then reports it.
bool waitFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeoutMs);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

// Has a phrase for each non-zero status that receiveRequest() can return; a status added there
// needs a case here, or it goes out as "Error".
const char* reasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
  }
}

}  // namespace

// One accepted connection: TLS over a non-blocking socket, reads bounded by deadlines.
class FrontServer::Connection : public RequestSource {
 public:
  // SSL_new() can fail and leave ssl_ null. handshake() checks for that, and the other methods
  // count on a handshake that has succeeded. The descriptor is only borrowed: the thread started
  // in serve() closes it.
  Connection(int fd, SSL_CTX* ctx) : fd_(fd), ssl_(SSL_new(ctx)) {
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
  ~Connection() {
    if (ssl_) {
      // Sends the TLS close notice only after an orderly end, because OpenSSL forbids
      // SSL_shutdown() after a fatal error on the connection.
      if (clean_) SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }

  bool handshake(Clock::time_point deadline) {
    if (!ssl_) return false;
    for (;;) {
      int rc = SSL_accept(ssl_);
      if (rc == 1) return true;
      if (!waitAfter(rc, deadline)) return false;
    }
  }

  // Appends what arrives to the buffer; false on end of stream, error or the deadline.
  bool fill(Clock::time_point deadline) override {
    // 16 KB is the most plaintext one TLS record can hold, so a single read can empty a full
    // record.
    char chunk[16 * 1024];
    for (;;) {
      int n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n > 0) {
        in.append(chunk, static_cast<size_t>(n));
        return true;
      }
      if (!waitAfter(n, deadline)) return false;
    }
  }

  // Bytes already decrypted inside OpenSSL no longer make the socket readable, so poll() alone
  // would miss them and wait for nothing.
  bool hasBuffered() const { return !in.empty() || SSL_pending(ssl_) > 0; }

  // Waits up to the idle limit for the first bytes of another request.
  bool waitForRequest(std::chrono::milliseconds idle) {
    if (hasBuffered()) return true;
    // The idle limit applies twice: once until the socket becomes readable and once more until a
    // record can be decrypted. With 2000 ms a silent client is dropped after 2 s, and one that
    // sends half a record after at most about 4 s. A client that closes also makes the socket
    // readable, and fill() then returns false.
    return waitFor(fd_, POLLIN, static_cast<int>(idle.count())) && fill(Clock::now() + idle);
  }

  // Writes everything; gives up when the peer takes nothing for `stall`.
  bool writeAll(const char* p, size_t n, std::chrono::milliseconds stall) override {
    while (n > 0) {
      // The cap of 1,048,576 bytes keeps the length within an int. With partial writes enabled in
      // the FrontServer constructor, w may be smaller than what was asked for, so the loop moves
      // on by w.
      int w = SSL_write(ssl_, p, static_cast<int>(std::min<size_t>(n, 1 << 20)));
      if (w > 0) {
        p += w;
        n -= static_cast<size_t>(w);
        continue;
      }
      // The limit starts afresh at each wait, so a slow client that keeps taking data may need far
      // longer than `stall` in total. The retry passes the same bytes again, as OpenSSL requires
      // after an unfinished write.
      if (!waitAfter(w, Clock::now() + stall)) return false;
    }
    return true;
  }

  bool writable(std::chrono::milliseconds stall) const {
    return waitFor(fd_, POLLOUT, static_cast<int>(stall.count()));
  }

  // Call this only when the last TLS operation succeeded; it lets the destructor send the close
  // notice.
  void markClean() { clean_ = true; }

  // After a refusal: ends our side, then reads and drops what the client is still sending for a
  // short while, so that it gets to read the answer instead of a reset.
  void lingeringClose(std::chrono::milliseconds linger) {
    // The close notice has to leave before SHUT_WR ends the sending side. Clearing clean_ keeps
    // the destructor from trying to send it again.
    SSL_shutdown(ssl_);
    clean_ = false;
    ::shutdown(fd_, SHUT_WR);
    auto until = Clock::now() + linger;
    char sink[64 * 1024];
    for (;;) {
      // Measured against one fixed end time, so a client that keeps sending cannot stretch the
      // wait.
      int left = msUntil(until);
      if (left == 0 || !waitFor(fd_, POLLIN, left)) return;
      // Reads the raw socket, past OpenSSL: the bytes are thrown away, so decrypting them would be
      // wasted work.
      ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }
  int fd() const { return fd_; }

 private:
  // After a TLS call that did not finish: waits for what it needs until the deadline.
  bool waitAfter(int rc, Clock::time_point deadline) {
    // SSL_get_error() also looks at this thread's error queue, so it must come directly after the
    // failed call. Emptying the queue afterwards stops an old entry from spoiling the verdict on
    // the next call. A read may need the socket writable and a write may need it readable, hence
    // the choice by error code and not by caller.
    int err = SSL_get_error(ssl_, rc);
    ERR_clear_error();
    short events;
    if (err == SSL_ERROR_WANT_READ)
      events = POLLIN;
    else if (err == SSL_ERROR_WANT_WRITE)
      events = POLLOUT;
    else
      return false;
    int left = msUntil(deadline);
    return left > 0 && waitFor(fd_, events, left);
  }

  int fd_;
  SSL* ssl_;
  bool clean_ = false;
};

namespace {

// What the routes read: the request as received, re-framed with a Content-Length; answers go
// straight to the connection.
class RequestStream : public httplib::Stream {
 public:
  // Holds the connection by reference, so the connection must outlive the stream; runConnection()
  // declares them in that order.
  RequestStream(FrontServer::Connection& c, std::string request, std::chrono::milliseconds stall)
      : c_(c), request_(std::move(request)), stall_(stall) {}

  bool is_readable() const override { return pos_ < request_.size(); }
  bool is_writable() const override { return c_.writable(stall_); }
  ssize_t read(char* ptr, size_t size) override {
    // pos_ never passes the end of request_, so the subtraction cannot wrap. At the end this
    // returns 0, which reads as end of stream, and a handler that asks for more never blocks on
    // the socket.
    size_t n = std::min(size, request_.size() - pos_);
    std::memcpy(ptr, request_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    // All or nothing: a write that stalls part way is reported as -1, not as a short count.
    return c_.writeAll(ptr, size, stall_) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(false, ip, port); }
  socket_t socket() const override { return c_.fd(); }

 private:
  void address(bool peer, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? getpeername(c_.fd(), reinterpret_cast<sockaddr*>(&addr), &len)
                  : getsockname(c_.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    // On failure ip and port keep whatever the caller had put in them.
    if (rc != 0) return;
    char host[NI_MAXHOST], serv[NI_MAXSERV];
    // The numeric flags avoid a name lookup, which could hold up the request.
    if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      ip = host;
      port = std::atoi(serv);
    }
  }

  FrontServer::Connection& c_;
  std::string request_;
  size_t pos_ = 0;
  std::chrono::milliseconds stall_;
};

}  // namespace

FrontServer::FrontServer(const std::string& certFile, const std::string& keyFile, FrontLimits limits)
    : httplib::SSLServer(certFile.c_str(), keyFile.c_str()), limits_(limits) {
  if (SSL_CTX* ctx = ssl_context()) {
    // Partial writes let writeAll() see progress piece by piece, which its stall limit relies on.
    // The second mode allows a retry from a different buffer address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  }
  // What the answers' Keep-Alive header announces.
  set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.idle).count());
  set_keep_alive_max_count(static_cast<size_t>(limits_.maxRequestsPerConnection));
  // Non-blocking, so that waking serve() can never block the thread that stops it.
  if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe_[0] = wakePipe_[1] = -1;
}

FrontServer::~FrontServer() {
  stopServing();
  std::unique_lock lock(mutex_);
  // The connection threads are detached and use this object, so its members must stay alive until
  // the last one has counted itself out.
  changed_.wait(lock, [&] { return active_ == 0; });
  lock.unlock();
  if (listenFd_ >= 0) ::close(listenFd_);
  for (int fd : wakePipe_)
    if (fd >= 0) ::close(fd);
}

const std::optional<std::string>& FrontServer::currentRange() {
  return requestRange;
}

int FrontServer::bindTo(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  // Takes the first resolved address that can be both bound and listened on; a failure closes that
  // socket and moves on to the next address.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    // SO_REUSEADDR only: with SO_REUSEPORT a second backend could share a busy port silently.
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  // httplib writes a streamed body (a content provider) only while it has a listening socket
  // of its own; this front accepts the connections itself, so httplib gets one on a loopback
  // port that nobody is told about and nothing connects to.
  if (bind_to_any_port("127.0.0.1") < 0) {
    ::close(fd);
    return -1;
  }
  // Asks the socket for its port, since with port 0 the system has only now picked one.
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  listenFd_ = fd;
  return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                    : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
}

void FrontServer::serve() {
  while (!stopping_) {
    {
      // At the connection limit nothing is accepted. A finishing connection or stopServing() ends
      // the wait.
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return active_ < limits_.maxConnections || stopping_; });
    }
    // The wake pipe is polled together with the listening socket, because setting stopping_ alone
    // would not end a poll() without a timeout.
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (stopping_ || (p[1].revents & POLLIN)) break;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors, the waiting client stays in the queue and keeps the socket readable.
      // Without the pause this loop would spin at full speed.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    int yes = 1;
    // Small answers would otherwise wait on delayed ACKs (about 40 ms a request).
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
      std::lock_guard lock(mutex_);
      // Counted before the thread exists, so that a wait for active_ == 0 cannot miss a connection
      // that is just starting.
      ++active_;
      open_.insert(fd);
    }
    std::thread([this, fd] {
      runConnection(fd);
      std::lock_guard lock(mutex_);
      // Removal and close happen under one lock. Otherwise the system could hand the number to a
      // new socket while open_ still listed it, and stopServing() would shut down the wrong one.
      open_.erase(fd);
      ::close(fd);
      --active_;
      changed_.notify_all();
    }).detach();
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return active_ == 0; });
}

void FrontServer::stopServing() {
  // Only the first call acts, so the destructor may call this again after an explicit stop.
  if (stopping_.exchange(true)) return;
  if (wakePipe_[1] >= 0) {
    char b = 1;
    [[maybe_unused]] auto n = ::write(wakePipe_[1], &b, 1);
  }
  // Taking the mutex before notifying closes the gap in which serve() has checked its condition
  // but is not yet waiting.
  std::lock_guard lock(mutex_);
  // Shutting the sockets down ends the connection threads' waits. Closing them stays with those
  // threads, which may still be using the descriptors.
  for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  changed_.notify_all();
}

void FrontServer::runConnection(int fd) {
  Connection c(fd, ssl_context());
  // For the first request one deadline covers handshake, head and body together; later requests
  // get a fresh one once their first bytes are in.
  auto deadline = Clock::now() + limits_.receive;
  if (!c.handshake(deadline)) return;
  for (int count = 1; count <= limits_.maxRequestsPerConnection && !stopping_; ++count) {
    if (count > 1) {
      if (!c.waitForRequest(limits_.idle)) break;
      deadline = Clock::now() + limits_.receive;
    }
    Received r;
    if (auto refused = receiveRequest(c, {limits_.maxHead, limits_.maxBody, limits_.send}, deadline, r)) {
      // Status 0 means there is nobody to answer, for example because the client closed or sent
      // nothing.
      if (refused->status != 0) {
        // Method and path only: queries of the stand-ins carry keys.
        std::string target = r.requestLine.substr(0, r.requestLine.find(' ', r.requestLine.find(' ') + 1));
        target = target.substr(0, target.find('?'));
        logLine("refused " + (target.empty() ? std::string("request") : target) + " -> " +
                std::to_string(refused->status) + ": " + refused->why);
        std::string body =
            Json{{"message", refused->status == 413 ? "İstek gövdesi çok büyük." : "İstek okunamadı."},
                 {"code", refused->status == 413 ? "payload_too_large" : "bad_request"}}
                .dump();
        std::string answer = "HTTP/1.1 " + std::to_string(refused->status) + " " + reasonOf(refused->status) +
                             "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        if (c.writeAll(answer.data(), answer.size(), limits_.send)) c.lingeringClose(std::chrono::seconds(2));
      }
      // After a refusal the start of the next request is unknown, so the connection is not used
      // again.
      return;
    }
    // r.head comes without the framing headers and without the closing blank line, so both are
    // added here. Two chunks of 5 and 3 bytes, for instance, go on as one body with
    // "Content-Length: 8".
    std::string request = r.head;
    if (r.framed) request += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    request += "\r\n";
    request += r.body;
    RequestStream stream(c, std::move(request), limits_.send);
    bool closed = false;
    requestRange = r.range;
    // The second argument tells httplib to close after this answer, which applies to the last
    // allowed request and while stopping.
    bool ok = process_request(stream, count == limits_.maxRequestsPerConnection || stopping_, closed,
                              [](httplib::Request&) {});
    // Cleared at once, so that the next request on this thread cannot inherit the range.
    requestRange.reset();
    if (!ok || closed) {
      // When the answer could not be written, the TLS state may be broken, so no close notice is
      // due.
      if (ok) c.markClean();
      return;
    }
  }
  c.markClean();
}

}  // namespace tb
