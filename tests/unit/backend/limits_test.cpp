// The reference backend under hostile or heavy clients: bodies over the limit (chunked too), slow
// clients, a burst of sign-ins, byte ranges compared with a standard server, and what reaches the
// log.
#include "backend.h"
#include "byte_ranges.h"
#include "support/backend_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

using tb::Json;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

namespace {

// Signs timestamp, method, path and body hash joined by colons. The path goes in without its query
// string: the slow-client test requests /movies?page=1&limit=1 but signs /movies. The body must be
// byte for byte what is sent, and each call draws a new nonce, so call this once per request
// instead of keeping the headers.
httplib::Headers signedHeaders(const BackendProcess &b, const std::string &method, const std::string &path,
                               const std::string &body)
{
    const auto &o = b.options();
    // Kept in one variable because the header and the signed text must carry the same timestamp; a
    // second clock read could differ by a millisecond and break the signature.
    std::string ts = std::to_string(tb::nowMs());
    return {{"X-API-KEY", o.apiKey.toStdString()},
            {"X-Timestamp", ts},
            {"X-Nonce", tb::randomHex(16)},
            {"X-Signature", tb::hmacSha256Hex(o.signingSecret.toStdString(),
                                              ts + ":" + method + ":" + path + ":" + tb::sha256Hex(body))}};
}

std::unique_ptr<httplib::SSLClient> clientOf(const BackendProcess &b)
{
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", b.port());
    // The backend's own certificate file serves as the trust root, so verification can stay on for
    // a server on loopback.
    c->set_ca_cert_path(b.certFile().toStdString().c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(30);
    c->set_write_timeout(30);
    return c;
}

// A TLS connection driven by hand, for clients that send slowly.
class RawTls {
public:
    // A failed connect or handshake does not throw; it leaves ssl_ null, which makes ok() and
    // send() return false and closedByServer() return true.
    explicit RawTls(quint16 port)
    {
        // Built on the first construction and shared by later connections, so opening 64 clients
        // does not set up 64 contexts.
        static SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return;
        // Bounds each blocking read during the handshake to 5 seconds, so a server that accepts
        // but never answers cannot hang the test.
        timeval tv {5, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
    }
    ~RawTls()
    {
        // SSL_set_fd does not hand over the descriptor, so the session is freed first and the
        // socket closed separately. No TLS shutdown is sent; the server just sees the connection
        // end.
        if (ssl_)
            SSL_free(ssl_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return ssl_ != nullptr; }
    bool send(const std::string &s) { return ssl_ && SSL_write(ssl_, s.data(), static_cast<int>(s.size())) > 0; }
    // True when the server has given up on this request: it answered (408) or closed.
    bool closedByServer()
    {
        if (!ssl_)
            return true;
        char b;
        // Looks at the raw socket below TLS without blocking or consuming anything, so the SSL
        // object's view of the stream is undisturbed. End of stream, a waiting byte or an error
        // such as a reset makes the result true; only "nothing to read yet" makes it false.
        ssize_t n = ::recv(fd_, &b, 1, MSG_PEEK | MSG_DONTWAIT);
        return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

private:
    int fd_ = -1;
    SSL *ssl_ = nullptr;
};

// Reads the kernel's high-water mark for resident memory, in kB. It does not fall when memory is
// released, so a short spike still shows after the load has ended. Gives -1 when the process or
// the entry is missing, which callers must rule out before testing an upper bound.
long peakRssKb(qint64 pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The prefix is six characters long; stol then skips the blanks and stops at the unit, so
    // "VmHWM:   51200 kB" gives 51200.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

bool validUtf8(const QByteArray &bytes)
{
    QStringDecoder d(QStringDecoder::Utf8);
    d.decode(bytes);
    return !d.hasError();
}

} // namespace

// A chunked body over 1 MiB is answered 413 once the limit is passed; the route never runs.
TEST(BackendLimits, ChunkedBodyOverTheLimitIsRefusedBeforeTheRoute)
{
    BackendProcess b;
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    auto c = clientOf(b);
    const std::string body
        = Json {{"email", "big@tesmora.test"}, {"password", "secret123"}, {"pad", std::string(10 * 1000 * 1000, 'a')}}
              .dump();
    // Signed over the complete body, so the request is valid in every respect but its size.
    auto h = signedHeaders(b, "POST", "/register", body);
    // At 64 KiB a piece, 16 pieces make exactly 1 MiB and the 17th passes the limit, while the
    // full body would take about 153.
    size_t chunk = 64 * 1024;
    auto r = c->Post(
        "/register", h,
        [&](size_t offset, httplib::DataSink &sink) {
            // The client calls this again and again with the number of bytes produced so far.
            // done() writes the closing chunk; without it the body would never end.
            if (offset >= body.size()) {
                sink.done();
                return true;
            }
            return sink.write(body.data() + offset, std::min(chunk, body.size() - offset));
        },
        "application/json; charset=utf-8");
    // The client must receive an actual answer although it was stopped in the middle of its
    // upload; a bare disconnect would fail here as a transport error.
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 413);
    EXPECT_EQ(Json::parse(r->body)["code"], "payload_too_large");

    // The same body sent with a Content-Length is refused the same way.
    auto fixed
        = c->Post("/register", signedHeaders(b, "POST", "/register", body), body, "application/json; charset=utf-8");
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->status, 413);

    // A small chunked body still reaches the route.
    const std::string small = Json {{"email", "small@tesmora.test"}, {"password", "secret123"}}.dump();
    auto ok = c->Post(
        "/register", signedHeaders(b, "POST", "/register", small),
        [&](size_t offset, httplib::DataSink &sink) {
            // The first call sends everything as one chunk at offset 0; the second finds offset
            // equal to the size and ends the body.
            if (offset < small.size())
                return sink.write(small.data() + offset, small.size() - offset);
            sink.done();
            return true;
        },
        "application/json; charset=utf-8");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 201) << ok->body;

    QByteArray log = b.log();
    EXPECT_FALSE(log.contains("big@tesmora.test")) << "the route ran for an oversized body";
    // The leading bracket sets entries from the route apart from the "refused POST" ones, so only
    // the small body counts here. The two refusals counted next are the chunked and the
    // fixed-length upload.
    EXPECT_EQ(log.count("] POST /register -> "), 1) << log.toStdString();
    EXPECT_EQ(log.count("refused POST /register -> 413"), 2) << log.toStdString();
    EXPECT_EQ(b.stop(), 0);
}

// 64 clients sending their headers a byte every 100 ms for 10 s: each is cut after the receive
// limit, and a signed GET every 250 ms meanwhile is answered within a second.
TEST(BackendLimits, SlowClientsAreCutAndOthersStillServed)
{
    // Writing to a socket the server has already closed raises SIGPIPE, which would end the whole
    // test process. Ignored, it becomes a failed write.
    std::signal(SIGPIPE, SIG_IGN);
    BackendProcess b;
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    // The head is 469 bytes long, so at one byte every 100 ms it needs about 47 seconds. No client
    // can complete its request within the 10 second run.
    const std::string head
        = "GET /movies?page=1&limit=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + std::string(400, 'x') + "\r\n\r\n";
    std::atomic<bool> done {false};
    std::atomic<int> cut {0};
    std::atomic<int> heldTooLong {0};
    // Works on locals by reference and reports through atomics. Keep ASSERT macros out of the
    // stretch up to join(): they return from the test, and destroying a thread that is still
    // joinable terminates the process.
    std::thread slow([&] {
        struct Slot {
            std::unique_ptr<RawTls> tls;
            size_t sent = 0;
            SteadyClock::time_point opened;
        };
        std::vector<Slot> clients(64);
        auto open = [&](Slot &s) {
            // The old connection is closed only when the new one replaces it. The clock starts
            // after the handshake, so the held time covers just the slow sending.
            s.tls = std::make_unique<RawTls>(b.port());
            s.sent = 0;
            s.opened = SteadyClock::now();
        };
        for (auto &s : clients)
            open(s);
        while (!done) {
            for (auto &s : clients) {
                // Checked before sending, so a closed connection is counted once and replaced at
                // once. A slot whose handshake failed also reads as closed and gets a new try.
                if (s.tls->closedByServer()) {
                    auto held = SteadyClock::now() - s.opened;
                    ++cut;
                    // The close is noticed on the next pass over the clients, so the measured time
                    // can run slightly over the real one.
                    if (held > 7s)
                        ++heldTooLong;
                    open(s);
                    continue;
                }
                // The result can be ignored because a broken connection shows up in
                // closedByServer() on a later pass. The modulo keeps the index inside the head.
                s.tls->send(std::string(1, head[s.sent++ % head.size()]));
            }
            std::this_thread::sleep_for(100ms);
        }
    });

    // Gives the slow clients time to occupy the server before the first measured request.
    std::this_thread::sleep_for(500ms);
    auto c = clientOf(b);
    // Shorter than the usual 30 seconds, so one stuck answer cannot use up the whole measuring
    // window.
    c->set_read_timeout(5);
    int answered = 0;
    std::vector<long long> slowAnswers;
    auto until = SteadyClock::now() + 10s;
    while (SteadyClock::now() < until) {
        auto started = SteadyClock::now();
        auto r = c->Get("/movies?page=1&limit=1", signedHeaders(b, "GET", "/movies", ""));
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started).count();
        if (r && r->status == 200)
            ++answered;
        if (took > 1000)
            slowAnswers.push_back(took);
        b.log(); // keeps the log pipe drained
        // Counts from the start of the request, so the pace stays at four a second whatever the
        // answer took. After an answer slower than 250 ms the next request goes out at once, and
        // lost turns are not made up.
        std::this_thread::sleep_until(started + 250ms);
    }
    done = true;
    slow.join();
    // Ten seconds at 250 ms allow 40 requests, so this tolerates two that are lost or late.
    EXPECT_GE(answered, 38);
    EXPECT_TRUE(slowAnswers.empty()) << slowAnswers.size() << " answers took over 1 s, the first "
                                     << (slowAnswers.empty() ? 0 : slowAnswers.front()) << " ms";
    // This is a total over all slots: a reopened slot can be cut and counted again.
    EXPECT_GE(cut.load(), 64) << "slow clients should be cut after the receive limit";
    EXPECT_EQ(heldTooLong.load(), 0);
    EXPECT_EQ(b.stop(), 0);
}

// 50 sign-ins at once: password hashes wait for a few slots, so memory stays bounded.
TEST(BackendLimits, BurstOfSignInsKeepsMemoryBounded)
{
    BackendProcess::Options o;
    // The 50 sign-ins use one account with 50 different device ids, so the limit has to leave room
    // for them all.
    o.deviceLimit = 100;
    BackendProcess b(o);
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    std::atomic<int> ok {0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 50; ++i) {
        // The index is captured by value because the loop changes it while the threads run;
        // everything else is shared by reference and outlives the joins.
        threads.emplace_back([&, i] {
            std::string body = Json {
                {"email", o.demoEmail.toStdString()},
                {"password", o.demoPassword.toStdString()},
                {"device_id", "device-" + std::to_string(i)},
                {"device_name",
                 "test"}}.dump();
            // One client per thread gives each sign-in its own connection, so that they really
            // reach the backend together.
            auto c = clientOf(b);
            // Sign-ins queue for the hash slots, so the last one waits for those ahead of it and
            // needs far more than the usual 30 seconds.
            c->set_read_timeout(120);
            auto r
                = c->Post("/login", signedHeaders(b, "POST", "/login", body), body, "application/json; charset=utf-8");
            if (r && r->status == 200)
                ++ok;
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 50);
    long peak = peakRssKb(b.pid());
    // Without this check a failed reading of -1 would pass the upper bound below.
    ASSERT_GT(peak, 0);
    EXPECT_LT(peak, 600 * 1024) << "peak " << peak / 1024 << " MiB";
    std::cout << "backend peak memory after 50 concurrent sign-ins: " << peak / 1024 << " MiB\n";
    EXPECT_EQ(b.stop(), 0);
}

// Files are streamed from disk: 50 clients that ask for a 4.9 MB file and never read cost the
// backend a chunk each, not the file, on the media folder and the file host alike.
TEST(BackendLimits, UnreadMediaAndDownloadRequestsKeepMemoryBounded)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Declared before the backend so that it is destroyed after it; the folder must exist for as
    // long as files are served from it.
    QTemporaryDir media;
    QDir(media.path()).mkpath("videos");
    std::string content(4'900'000, '\0');
    // Fills the file with varied bytes, so a chunk that is repeated, skipped or shifted changes
    // the content. A file of zeros would hide that.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 2654435761u) >> 13);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the backend starts.
    std::ofstream(QDir(media.path()).filePath("videos/sample-1.mp4").toStdString(), std::ios::binary) << content;
    BackendProcess::Options o;
    o.mediaDir = media.path();
    o.generateMedia = false;
    BackendProcess b(o);
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    const std::vector<std::string> paths = {"/media/videos/sample-1.mp4", "/download/sample-1.mp4"};
    // Whole answers and a range, read as usual, before the peak is taken.
    {
        auto c = clientOf(b);
        for (const std::string &path : paths) {
            auto whole = c->Get(path.c_str());
            ASSERT_TRUE(whole);
            EXPECT_EQ(whole->status, 200);
            EXPECT_TRUE(whole->body == content) << path;
            // The file's last index is 4899999, so an open range from 4899990 yields exactly ten
            // bytes.
            auto part = c->Get(path.c_str(), httplib::Headers {{"Range", "bytes=4899990-"}});
            ASSERT_TRUE(part);
            EXPECT_EQ(part->status, 206);
            EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 4899990-4899999/4900000");
            EXPECT_EQ(part->body, content.substr(4899990));
        }
    }
    // Taken after normal reads, so memory needed for ordinary serving is already in the base and
    // only the unread answers count as growth.
    const long base = peakRssKb(b.pid());
    ASSERT_GT(base, 0);
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // Holds the connections open without reading until the path is done. Closing them earlier
        // would free the server from its blocked sends and spoil the measurement.
        std::vector<std::unique_ptr<RawTls>> clients;
        for (int i = 0; i < 50; ++i) {
            clients.push_back(std::make_unique<RawTls>(b.port()));
            ASSERT_TRUE(clients.back()->ok());
            ASSERT_TRUE(clients.back()->send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        }
        // Every answer has run (and been cut at the send limit) once its log line is there.
        const std::string line = "GET " + path + " -> 200";
        // Counts in the whole log each time. The target is 51 for each path: 50 unread requests
        // plus the one whole read made earlier. The range read was logged with 206 and does not
        // match.
        auto logged = [&] {
            const std::string log = b.log().toStdString();
            int n = 0;
            for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
                ++n;
            return n;
        };
        // The deadline turns an answer that never finishes into a failed count instead of an
        // endless wait.
        const auto until = SteadyClock::now() + 60s;
        while (logged() < 51 && SteadyClock::now() < until)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(logged(), 51);
        const long peak = peakRssKb(b.pid());
        // Buffering the file for each client would take 50 times 4.9 MB, about 234 MiB, far above
        // this bound. The base is not renewed for the second path, so the bound covers the growth
        // of both together.
        EXPECT_LT(peak - base, 50 * 1024) << "grew by " << (peak - base) / 1024 << " MiB";
        std::cout << "backend memory growth with 50 unread " << path << " answers: " << (peak - base) / 1024
                  << " MiB\n";
    }
    EXPECT_EQ(b.stop(), 0);
}

// Byte ranges: the same status and Content-Range as nginx gives for the same file.
TEST(BackendLimits, ByteRangesAnswerAsNginxDoes)
{
    // Looks only in these two folders, not in PATH. nginx is the reference for each expected value
    // here, so without it there is nothing to compare.
    if (QStandardPaths::findExecutable("nginx", {"/usr/sbin", "/usr/bin"}).isEmpty())
        GTEST_SKIP() << "nginx is not installed";
    QTemporaryDir media;
    QDir(media.path()).mkpath("videos");
    std::string content;
    // The letters repeat every 26 bytes, so a range that starts a few bytes off gives a different
    // body. With 1000 bytes the last valid index is 999.
    for (int i = 0; i < 1000; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    std::ofstream(QDir(media.path()).filePath("videos/sample-1.mp4").toStdString(), std::ios::binary) << content;

    // nginx on loopback, a child in the foreground with everything in a temporary folder.
    QTemporaryDir ng;
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The probe
    // is then closed so that nginx can listen there.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
    int nginxPort = ntohs(a.sin_port);
    ::close(probe);
    QString p = ng.path();
    QFile conf(p + "/nginx.conf");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // Each arg() fills the lowest marker left, so the order of the calls matters: the temporary
    // folder for every %1, then the port, then the media root. The temp paths are set because the
    // built-in ones may not be writable for an ordinary user.
    conf.write(QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                              "events {}\nhttp {\n access_log off;\n client_body_temp_path %1/body;\n"
                              " proxy_temp_path %1/proxy;\n fastcgi_temp_path %1/fastcgi;\n uwsgi_temp_path %1/uwsgi;\n"
                              " scgi_temp_path %1/scgi;\n types { video/mp4 mp4; }\n"
                              " server {\n  listen 127.0.0.1:%2;\n  root %3;\n }\n}\n")
                   .arg(p)
                   .arg(nginxPort)
                   .arg(media.path())
                   .toUtf8());
    conf.close();
    QProcess nginx;
    // Puts startup errors into the output that is printed if nginx never answers.
    nginx.setProcessChannelMode(QProcess::MergedChannels);
    nginx.start("nginx", {"-p", p, "-c", p + "/nginx.conf"});
    ASSERT_TRUE(nginx.waitForStarted(5000));

    BackendProcess::Options o;
    o.mediaDir = media.path();
    BackendProcess b(o);
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    auto ours = clientOf(b);
    httplib::Client theirs("127.0.0.1", nginxPort);
    bool up = false;
    // A started process need not be listening yet, so this tries for about five seconds. Any HTTP
    // answer counts as up, whatever its status.
    for (int i = 0; i < 50 && !up; ++i) {
        up = static_cast<bool>(theirs.Get("/videos/sample-1.mp4"));
        if (!up)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(up) << nginx.readAll().toStdString();

    std::string twenty;
    for (int i = 0; i < 20; ++i)
        twenty += (i ? "," : "") + std::string("0-");
    // No expected values are listed, since nginx supplies them. For the 1000-byte file,
    // "bytes=900-5000" can reach only 900 to 999, and "bytes=1000-1001" starts just past the last
    // byte. The names serve only to label failures.
    const std::vector<std::pair<const char *, std::string>> cases = {
        {"first hundred", "bytes=0-99"},
        {"from 100 on", "bytes=100-"},
        {"last hundred", "bytes=-100"},
        {"first byte", "bytes=0-0"},
        {"end past the end", "bytes=900-5000"},
        {"start past the end", "bytes=5000-"},
        {"start at the end", "bytes=1000-1001"},
        {"reversed", "bytes=50-10"},
        {"suffix longer than the file", "bytes=-5000"},
        {"two ranges", "bytes=0-9,20-29"},
        {"two ranges, one past the end", "bytes=0-9,5000-6000"},
        {"overlapping, more than the file", twenty},
        {"overlapping, within the file", "bytes=0-99,50-149"},
        {"not a range", "abc"},
        {"bytes of nothing", "bytes=abc"},
        {"other unit", "items=0-5"},
        {"spaces", "bytes= 0 - 9"},
        {"upper-case unit", "Bytes=0-9"},
    };
    // Collects the Content-Range line of each part in a multipart body. The parts are compared
    // this way because each server picks its own boundary text, so whole bodies would differ even
    // when the ranges agree.
    auto partRanges = [](const std::string &body) {
        std::vector<std::string> found;
        static const std::regex line("Content-Range: ([^\r\n]*)", std::regex::icase);
        for (std::sregex_iterator it(body.begin(), body.end(), line), end; it != end; ++it)
            found.push_back((*it)[1]);
        return found;
    };
    for (const auto &[name, range] : cases) {
        SCOPED_TRACE(std::string(name) + ": " + range);
        httplib::Headers h {{"Range", range}};
        auto want = theirs.Get("/videos/sample-1.mp4", h);
        ASSERT_TRUE(want);
        for (const char *path : {"/media/videos/sample-1.mp4", "/download/sample-1.mp4"}) {
            SCOPED_TRACE(path);
            auto got = ours->Get(path, h);
            ASSERT_TRUE(got);
            EXPECT_EQ(got->status, want->status);
            EXPECT_EQ(got->get_header_value("Content-Range"), want->get_header_value("Content-Range"));
            // A multipart answer has no Content-Range among its main headers, so the exact body
            // comparison applies to single ranges only.
            if (want->status == 206 && want->has_header("Content-Range")) {
                EXPECT_EQ(got->body, want->body);
            }
            if (want->status == 200) {
                EXPECT_EQ(got->body, content);
            }
            EXPECT_EQ(partRanges(got->body), partRanges(want->body));
            // Compares only whether both types start with the multipart prefix, as the boundary
            // that follows differs.
            EXPECT_EQ(got->get_header_value("Content-Type").rfind("multipart/byteranges", 0) == 0,
                      want->get_header_value("Content-Type").rfind("multipart/byteranges", 0) == 0);
        }
    }
    EXPECT_EQ(b.stop(), 0);
    // Waits for the exit so that nginx is gone before its temporary folder and the media folder
    // are removed.
    nginx.terminate();
    nginx.waitForFinished(5000);
}

TEST(BackendByteRanges, ReadsRangeHeaders)
{
    std::vector<tb::ByteRange> r;
    EXPECT_EQ(tb::parseByteRanges("bytes=0-", 0, r), tb::RangeVerdict::Whole) << "an empty body";
    // Twenty nines do not fit in 64 bits. The number must count as past the end and not wrap round
    // to a small, valid offset.
    EXPECT_EQ(tb::parseByteRanges("bytes=99999999999999999999-", 10, r), tb::RangeVerdict::Unsatisfiable);
    // Positions are inclusive, so in a body of 10 bytes the open range "5-" ends at 9. The size is
    // asserted before the second element is touched.
    ASSERT_EQ(tb::parseByteRanges("bytes=2-3,5-", 10, r), tb::RangeVerdict::Partial);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].first, 5u);
    EXPECT_EQ(r[1].last, 9u);
}

// Bytes from requests that are not printable UTF-8 reach the log escaped: one valid UTF-8 line
// per entry, no forged lines, Turkish letters kept.
TEST(BackendLimits, LogLinesAreValidUtf8WithoutForgedLines)
{
    // The backslash itself is escaped, so a typed "\x0A" cannot pass for an escaped newline. After
    // the stray C3 only that byte is escaped and the bracket stays. U+2028 and U+0085 are valid
    // UTF-8 but act as line breaks, so they are escaped too.
    EXPECT_EQ(tb::escapeForLog("Şule\xff\n[x]\x1b\\ \xc3\x28 \xe2\x80\xa8 \xc2\x85 ok"),
              "Şule\\xFF\\x0A[x]\\x1B\\x5C \\xC3( \\xE2\\x80\\xA8 \\xC2\\x85 ok");
    // Well-formed looking sequences that UTF-8 forbids: a surrogate, a value just above U+10FFFF
    // and an overlong slash. Each of their bytes is escaped, while the four-byte emoji is kept.
    EXPECT_EQ(tb::escapeForLog("\xed\xa0\x80 \xf4\x90\x80\x80 \xe0\x80\xaf 😀"),
              "\\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80 \\xE0\\x80\\xAF 😀");

    BackendProcess b;
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    auto c = clientOf(b);
    // The answer does not matter, only the log entry. Percent-encoding carries the invalid bytes
    // and the newline inside a legal request line.
    c->Get("/media/%FF%FE%0A%5B2026-01-01T00:00:00Z%5D%20forged%20line");
    const auto &o = b.options();
    // JSON writes the newline and the escape character as escape sequences, so they become raw
    // characters again only once the backend has parsed the body.
    std::string body = Json {{"email", o.demoEmail.toStdString()},
                             {"password", o.demoPassword.toStdString()},
                             {"device_id", "d1"},
                             {"device_name", "Cihaz\n[2026-01-01T00:00:00Z] forged\u0085\x1b[31m"}}
                           .dump();
    auto r = c->Post("/login", signedHeaders(b, "POST", "/login", body), body, "application/json; charset=utf-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    // Stopped before the file is read, so that the log on disk has no entries still to come.
    EXPECT_EQ(b.stop(), 0);
    QFile file(b.dataDir() + "/backend.log");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray log = file.readAll();
    EXPECT_TRUE(validUtf8(log));
    EXPECT_TRUE(validUtf8(b.log()));
    for (const QByteArray &line : log.split('\n')) {
        // Two checks are needed: an injected line that begins with its own bracket would pass this
        // one, and is caught by the next through its made-up timestamp.
        EXPECT_FALSE(line.contains("forged") && !line.startsWith('[')) << line.toStdString();
        EXPECT_FALSE(line.startsWith("[2026-01-01T00:00:00Z]")) << line.toStdString();
    }
    // The hostile text must still be there, escaped and in the middle of an entry; dropping it
    // from the log would fail as well.
    EXPECT_TRUE(log.contains("\\xFF\\xFE\\x0A[2026-01-01T00:00:00Z] forged line")) << log.toStdString();
    EXPECT_TRUE(log.contains("on device \"Cihaz\\x0A[2026-01-01T00:00:00Z] forged\\xC2\\x85\\x1B[31m\""))
        << log.toStdString();
}
