// The reference backend's request reader (head, Content-Length and chunked bodies) on bytes that
// arrive in pieces of any size.
#include "request_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Hands the request out in pieces whose sizes the input's first bytes choose.
class PiecewiseSource : public tb::RequestSource {
public:
    PiecewiseSource(const uint8_t *data, size_t size) : _data(data), _size(size) {}
    bool fill(std::chrono::steady_clock::time_point) override
    {
        if (_pos >= _size)
            return false;
        size_t piece = 1 + (_pos * 131 + _size) % 97;
        piece = std::min(piece, _size - _pos);
        in.append(reinterpret_cast<const char *>(_data) + _pos, piece);
        _pos += piece;
        return true;
    }
    bool writeAll(const char *, size_t, std::chrono::milliseconds) override { return true; }

private:
    const uint8_t *_data;
    size_t _size;
    size_t _pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const tb::RequestLimits limits {2048, 4096, std::chrono::milliseconds(1)};
    PiecewiseSource source(data, size);
    // Requests on one kept connection, one after another, until the bytes or the reader say stop.
    for (int request = 0; request < 8; ++request) {
        tb::Received r;
        const auto refused
            = tb::receiveRequest(source, limits, std::chrono::steady_clock::now() + std::chrono::hours(1), r);
        if (refused)
            break;
        // What the routes are handed: a head of CRLF-ended lines without the framing headers, a body
        // within the limit, and no body at all for a request that framed none.
        if (r.head.size() < 2 || r.head.compare(r.head.size() - 2, 2, "\r\n") != 0)
            std::abort();
        if (r.body.size() > limits.maxBody || (!r.framed && !r.body.empty()))
            std::abort();
    }
    return 0;
}
