/*
 * Turns a Range header into byte spans and cuts an HTTP answer down to them, either for a body
 * already in memory or for a file read while it is being sent. Both paths go through
 * parseByteRanges and switch on its verdict: the full 200 answer, a 206 with one span or a
 * multipart body, or a 416 that reports the size. They share the helpers for part headers and the
 * error body, so both produce the same format. A streamed answer is first planned as a list of
 * pieces, and the provider callback then finds the piece for each offset.
 */
#include "byte_ranges.h"

#include "backend.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>

namespace tb {

namespace {

bool digit(char c) {
  return c >= '0' && c <= '9';
}

void skipSpaces(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// Reads digits at i; false when there are none or the number does not fit.
bool number(std::string_view s, size_t& i, uint64_t& value) {
  if (i >= s.size() || !digit(s[i])) return false;
  value = 0;
  while (i < s.size() && digit(s[i])) {
    uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Checked before multiplying, so value * 10 + d stays within the int64_t maximum. The uint64_t
    // result therefore has room for the end + 1 in parseByteRanges.
    if (value > (std::numeric_limits<int64_t>::max() - d) / 10) return false;
    value = value * 10 + d;
    ++i;
  }
  return true;
}

std::string contentRange(const ByteRange& r, uint64_t size) {
  return "bytes " + std::to_string(r.first) + "-" + std::to_string(r.last) + "/" + std::to_string(size);
}

void replaceHeader(httplib::Response& res, const std::string& name, const std::string& value) {
  // httplib keeps headers in a multimap and set_header adds an entry, so without the erase a
  // second value would be sent next to the first.
  res.headers.erase(name);
  res.set_header(name, value);
}

}  // namespace

// Walks the comma-separated list once with i as the cursor, turning each entry into a half-open
// span and storing it back with an inclusive end. A syntax error, a trailing comma included, ends
// the parse with Unsatisfiable, and `out` may then still hold earlier entries: read it on Partial
// alone.
RangeVerdict parseByteRanges(std::string_view h, uint64_t size, std::vector<ByteRange>& out) {
  out.clear();
  auto prefixed = [&] {
    static const char kUnit[] = "bytes=";
    // Seven characters are the six of the unit and at least one of the list, so a bare "bytes="
    // counts as no range.
    if (h.size() < 7) return false;
    for (size_t i = 0; i < 6; ++i)
      if (std::tolower(static_cast<unsigned char>(h[i])) != kUnit[i]) return false;
    return true;
  };
  if (!prefixed()) return RangeVerdict::Whole;
  size_t i = 6;
  uint64_t total = 0;
  for (;;) {
    skipSpaces(h, i);
    uint64_t start = 0, end = 0;  // end exclusive once read
    bool suffix = false, open = false;
    if (i < h.size() && h[i] == '-') {
      suffix = true;
      ++i;
    } else {
      if (!number(h, i, start)) return RangeVerdict::Unsatisfiable;
      skipSpaces(h, i);
      if (i >= h.size() || h[i++] != '-') return RangeVerdict::Unsatisfiable;
      skipSpaces(h, i);
      open = i >= h.size() || h[i] == ',';
    }
    if (open) {
      end = size;
    } else {
      if (!number(h, i, end)) return RangeVerdict::Unsatisfiable;
      skipSpaces(h, i);
      if (i < h.size() && h[i] != ',') return RangeVerdict::Unsatisfiable;
      if (suffix) {
        // For a suffix, number() has put a count in end. With size 1000, "-300" gives start 700
        // and end 999, which the clamp below turns into 1000. A count of size or more starts at 0.
        start = end < size ? size - end : 0;
        end = size == 0 ? 0 : size - 1;
      }
      // Makes the inclusive end exclusive and cuts it at size: of 1000 bytes, "0-99" ends at 100
      // and "0-4999" at 1000.
      end = end >= size ? size : end + 1;
    }
    // A span that starts past the end, such as "2000-" of 1000 bytes, comes out empty and is
    // dropped without failing the others. An empty span with start 0 needs size 0, because end is
    // at least 1 here for a body with bytes.
    if (start < end) {
      out.push_back({start, end - 1});
      total += end - start;
    } else if (start == 0) {
      // "0-" of an empty body or "-0" style requests that leave nothing: the whole body.
      out.clear();
      return RangeVerdict::Whole;
    }
    if (i >= h.size() || h[i] != ',') break;
    ++i;
  }
  if (out.empty()) return RangeVerdict::Unsatisfiable;
  // With 100 bytes, "0-59,50-99" adds up to 110 and gets the whole body, while "0-9,5-14" adds up
  // to 20 and stays partial despite its overlap.
  if (total > size) {
    out.clear();
    return RangeVerdict::Whole;
  }
  return RangeVerdict::Partial;
}

namespace {

std::string multipartHead(const std::string& boundary, const std::string& type, const ByteRange& r,
                          uint64_t size) {
  // The leading line break separates the boundary from the previous part's bytes, which are
  // appended without one.
  std::string out = "\r\n--" + boundary + "\r\n";
  if (!type.empty()) out += "Content-Type: " + type + "\r\n";
  out += "Content-Range: " + contentRange(r, size) + "\r\n\r\n";
  return out;
}

std::string multipartEnd(const std::string& boundary) {
  return "\r\n--" + boundary + "--\r\n";
}

std::string unsatisfiableBody() {
  return Json{{"message", "İstenen aralık dosyada yok."}, {"code", "range_not_satisfiable"}}.dump();
}

}  // namespace

void applyByteRanges(const std::string& method, const std::optional<std::string>& range,
                     httplib::Response& res) {
  if ((method != "GET" && method != "HEAD") || res.status != 200) return;
  if (res.content_provider_) return;               // streamed: ranged where it was made
  if (res.has_header("Content-Encoding")) return;  // ranges of the stored bytes only
  const uint64_t size = res.body.size();
  // Set before `range` is looked at, so a plain 200 answer announces range support too.
  replaceHeader(res, "Accept-Ranges", "bytes");
  if (!range) return;
  std::vector<ByteRange> ranges;
  switch (parseByteRanges(*range, size, ranges)) {
    case RangeVerdict::Whole: return;
    case RangeVerdict::Unsatisfiable: {
      res.status = 416;
      res.body = unsatisfiableBody();
      replaceHeader(res, "Content-Type", "application/json; charset=utf-8");
      // size was taken before the body was replaced, so this still reports the length of the
      // original.
      replaceHeader(res, "Content-Range", "bytes */" + std::to_string(size));
      replaceHeader(res, "Content-Length", std::to_string(res.body.size()));
      return;
    }
    case RangeVerdict::Partial: break;
  }
  res.status = 206;
  if (ranges.size() == 1) {
    const ByteRange& r = ranges.front();
    res.body = res.body.substr(r.first, r.last - r.first + 1);
    replaceHeader(res, "Content-Range", contentRange(r, size));
  } else {
    // Read before Content-Type is replaced below, because each part repeats the original type.
    std::string type = res.get_header_value("Content-Type");
    std::string boundary = randomHex(8);
    // Built apart from res.body, since the ranges copy from the original bytes until the last one
    // is done.
    std::string out;
    for (const ByteRange& r : ranges) {
      out += multipartHead(boundary, type, r, size);
      out.append(res.body, r.first, r.last - r.first + 1);
    }
    out += multipartEnd(boundary);
    res.body = std::move(out);
    replaceHeader(res, "Content-Type", "multipart/byteranges; boundary=" + boundary);
  }
  replaceHeader(res, "Content-Length", std::to_string(res.body.size()));
}

namespace {

// One stretch of a streamed answer: a text of its own, or bytes of the file.
struct Piece {
  std::string text;
  uint64_t from = 0;    // file offset, when text is empty
  uint64_t length = 0;  // bytes of this piece
};

constexpr size_t kStreamChunk = 64 * 1024;

}  // namespace

bool serveFile(const std::string& method, const std::optional<std::string>& range, const std::string& path,
               const std::string& contentType, httplib::Response& res, int64_t bytesPerSecond) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  const uint64_t size = fs::file_size(path, ec);
  if (ec) return false;
  // Shared with the provider callback, which httplib runs after this function has returned.
  auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
  if (!*file) return false;

  res.status = 200;
  replaceHeader(res, "Accept-Ranges", "bytes");
  std::string type = contentType;
  std::vector<Piece> pieces;
  std::vector<ByteRange> ranges;
  const RangeVerdict verdict = range && (method == "GET" || method == "HEAD")
                                   ? parseByteRanges(*range, size, ranges)
                                   : RangeVerdict::Whole;
  switch (verdict) {
    case RangeVerdict::Whole: pieces.push_back({{}, 0, size}); break;
    case RangeVerdict::Unsatisfiable:
      res.status = 416;
      replaceHeader(res, "Content-Range", "bytes */" + std::to_string(size));
      res.set_content(unsatisfiableBody(), "application/json; charset=utf-8");
      return true;
    case RangeVerdict::Partial:
      res.status = 206;
      if (ranges.size() == 1) {
        const ByteRange& r = ranges.front();
        pieces.push_back({{}, r.first, r.last - r.first + 1});
        replaceHeader(res, "Content-Range", contentRange(r, size));
      } else {
        const std::string boundary = randomHex(8);
        for (const ByteRange& r : ranges) {
          std::string head = multipartHead(boundary, type, r, size);
          // Taken before the move, after which the size of head can no longer be relied on.
          const uint64_t headLength = head.size();
          pieces.push_back({std::move(head), 0, headLength});
          pieces.push_back({{}, r.first, r.last - r.first + 1});
        }
        std::string end = multipartEnd(boundary);
        const uint64_t endLength = end.size();
        pieces.push_back({std::move(end), 0, endLength});
        type = "multipart/byteranges; boundary=" + boundary;
      }
      break;
  }
  uint64_t total = 0;
  for (const Piece& p : pieces) total += p.length;
  // Reached by an empty file alone, as a range of a Partial verdict holds at least one byte.
  if (total == 0) {
    res.set_content(std::string(), type);
    return true;
  }
  auto shared = std::make_shared<std::vector<Piece>>(std::move(pieces));
  res.set_content_provider(
      static_cast<size_t>(total), type,
      [file, shared, bytesPerSecond](size_t offset, size_t length, httplib::DataSink& sink) {
        // httplib calls this again with a larger offset until the whole length is out, so one call
        // may write less than `length` and serves a single piece. With pieces of 80 and 100 bytes,
        // offset 130 skips the first and lands 50 bytes into the second.
        uint64_t at = 0;
        for (const Piece& p : *shared) {
          if (offset >= at + p.length) {
            at += p.length;
            continue;
          }
          const uint64_t within = offset - at;
          const size_t n = static_cast<size_t>(std::min<uint64_t>({p.length - within, length, kStreamChunk}));
          if (!p.text.empty()) return sink.write(p.text.data() + within, n);
          std::string buffer(n, '\0');
          // seekg does nothing on a stream whose fail bit is set, so the state is reset first.
          file->clear();
          file->seekg(static_cast<std::streamoff>(p.from + within));
          // A file that shrank after its size was read ends the transfer here, because the
          // announced length can no longer be met.
          if (!file->read(buffer.data(), static_cast<std::streamsize>(n))) return false;
          // A slow file host, when the settings ask for one (tests that act during a transfer).
          if (bytesPerSecond > 0)
            std::this_thread::sleep_for(
                std::chrono::microseconds(static_cast<int64_t>(n) * 1'000'000 / bytesPerSecond));
          // The pause comes before the write: at 65536 bytes per second a full chunk has waited 1
          // second by now.
          return sink.write(buffer.data(), n);
        }
        return false;
      });
  return true;
}

}  // namespace tb
