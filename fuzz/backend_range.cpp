// The reference backend's Range header reader and its application to a finished answer.
#include "byte_ranges.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the body's size; the rest is the header value.
    const uint64_t bodySize = (uint64_t(data[0]) << 8 | data[1]) % 4096;
    const std::string header(reinterpret_cast<const char *>(data) + 2, size - 2);
    std::vector<tb::ByteRange> ranges;
    const tb::RangeVerdict verdict = tb::parseByteRanges(header, bodySize, ranges);
    if (verdict == tb::RangeVerdict::Partial) {
        uint64_t total = 0;
        for (const tb::ByteRange &r : ranges) {
            if (r.first > r.last || r.last >= bodySize)
                std::abort();
            total += r.last - r.first + 1;
        }
        if (ranges.empty() || total > bodySize)
            std::abort();
    }

    httplib::Response res;
    res.status = 200;
    res.body.assign(bodySize, 'x');
    res.set_header("Content-Type", "video/mp4");
    tb::applyByteRanges("GET", header, res);
    if (res.status == 206 && ranges.size() == 1 && res.body.size() != ranges[0].last - ranges[0].first + 1)
        std::abort();
    return 0;
}
