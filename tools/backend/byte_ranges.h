// Byte ranges of GET answers as standard servers answer them: the Range header is applied to the
// finished 200 answer (a file, a picture, a video).
#pragma once

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
};

enum class RangeVerdict {
  Whole,          // no usable Range: answer the whole body (200)
  Partial,        // 206 with the ranges
  Unsatisfiable,  // 416 with "bytes */size"
};

// Reads a Range header value against a body of `size` bytes. A unit other than bytes is ignored;
// ranges ending past the end are cut at the last byte; ranges that together ask for more than the
// body (overlaps, repeats) get the whole body instead.
RangeVerdict parseByteRanges(std::string_view header, uint64_t size, std::vector<ByteRange>& out);

// Applies `range` to a finished answer of `method` (GET or HEAD, status 200, a plain body).
// An answer streamed from a file (serveFile) has its ranges already and is left alone.
void applyByteRanges(const std::string& method, const std::optional<std::string>& range,
                     httplib::Response& res);

// Answers a GET or HEAD with the file at `path`, read from disk in bounded chunks as the
// connection takes them (never whole in memory), with `range` applied as applyByteRanges does.
// False, with nothing set, when there is no such regular file.
bool serveFile(const std::string& method, const std::optional<std::string>& range, const std::string& path,
               const std::string& contentType, httplib::Response& res, int64_t bytesPerSecond = 0);

}  // namespace tb
