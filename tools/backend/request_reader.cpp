// Reading one HTTP/1.1 request whole from what a connection receives (see request_reader.h).
#include "request_reader.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

namespace tb {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower() is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Returns nothing on success, with r filled in; a refusal with status 0 means close without an
// answer. Bytes beyond this request stay in c.in, where the next call finds them.
std::optional<Refusal> receiveRequest(RequestSource& c, const RequestLimits& lim, Clock::time_point deadline,
                                      Received& r) {
  // Head.
  size_t end;
  while ((end = c.in.find("\r\n\r\n")) == std::string::npos) {
    if (c.in.size() > lim.maxHead) return Refusal{431, "request head too large"};
    if (!c.fill(deadline))
      return Clock::now() >= deadline && !c.in.empty() ? Refusal{408, "request head not received in time"}
                                                       : Refusal{0, ""};
  }
  // One fill() can bring in the end of the head together with the bytes that take it over the
  // limit, so the size is checked again here.
  if (end > lim.maxHead) return Refusal{431, "request head too large"};
  // Keeps the CRLF of the last line, so that the search for a line end in the loop below always
  // succeeds.
  std::string head = c.in.substr(0, end + 2);
  c.in.erase(0, end + 4);

  size_t lineEnd = head.find("\r\n");
  r.requestLine = head.substr(0, lineEnd);
  r.head = r.requestLine + "\r\n";
  std::vector<std::string> lengths;
  std::optional<std::string> transfer;
  bool expectContinue = false;
  for (size_t pos = lineEnd + 2; pos < head.size();) {
    size_t next = head.find("\r\n", pos);
    std::string line = head.substr(pos, next - pos);
    pos = next + 2;
    if (line.empty()) continue;
    if (line[0] == ' ' || line[0] == '\t') return Refusal{400, "folded header line"};
    size_t colon = line.find(':');
    std::string name = lower(trim(std::string_view(line).substr(0, std::min(colon, line.size()))));
    std::string value = colon == std::string::npos ? "" : trim(std::string_view(line).substr(colon + 1));
    // Headers about framing, Range and Expect are held back from r.head, because they are dealt
    // with here or by the caller. The others pass through unchanged.
    if (name == "content-length") {
      lengths.push_back(value);
    } else if (name == "transfer-encoding") {
      if (transfer) return Refusal{400, "repeated Transfer-Encoding"};
      transfer = lower(value);
    } else if (name == "range") {
      if (!r.range) r.range = value;
    } else if (name == "expect") {
      expectContinue = lower(value) == "100-continue";
    } else {
      r.head += line + "\r\n";
    }
  }

  // Framing: one Content-Length or chunked, never both (a proxy could read either).
  if (transfer && !lengths.empty()) return Refusal{400, "both Content-Length and Transfer-Encoding"};
  if (transfer && *transfer != "chunked") return Refusal{501, "unsupported Transfer-Encoding"};
  uint64_t length = 0;
  if (!lengths.empty()) {
    // Repeated lengths are accepted as long as they are all the same text.
    for (const auto& l : lengths)
      if (l != lengths.front()) return Refusal{400, "conflicting Content-Length"};
    const std::string& l = lengths.front();
    // Nineteen digits always fit in 64 bits, so stoull() cannot overflow.
    if (l.empty() || l.size() > 19 || l.find_first_not_of("0123456789") != std::string::npos)
      return Refusal{400, "unreadable Content-Length"};
    length = std::stoull(l);
    if (length > lim.maxBody) return Refusal{413, "body over the limit (Content-Length)"};
  }
  r.framed = transfer.has_value() || !lengths.empty();
  // A client that has already begun sending its body is not waiting for permission, so the interim
  // answer is left out.
  if (expectContinue && r.framed && c.in.empty()) {
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!c.writeAll(kContinue, sizeof kContinue - 1, lim.send)) return Refusal{0, ""};
  }

  // Fills the buffer until it holds at least this many bytes. Asking for c.in.size() + 1 therefore
  // means "wait for anything more".
  auto need = [&](size_t bytes) -> std::optional<Refusal> {
    while (c.in.size() < bytes)
      if (!c.fill(deadline))
        return Clock::now() >= deadline ? Refusal{408, "request body not received in time"} : Refusal{0, ""};
    return std::nullopt;
  };

  if (!transfer) {
    // Without either framing header the length is 0, so this returns at once and the body stays
    // empty.
    if (auto refused = need(static_cast<size_t>(length))) return refused;
    r.body = c.in.substr(0, static_cast<size_t>(length));
    c.in.erase(0, static_cast<size_t>(length));
    return std::nullopt;
  }

  // Chunked: size line, data, CRLF ... a zero size, then trailer lines up to an empty one.
  for (;;) {
    size_t eol;
    while ((eol = c.in.find("\r\n")) == std::string::npos) {
      if (c.in.size() > 4096) return Refusal{400, "unreadable chunk size"};
      if (auto refused = need(c.in.size() + 1)) return refused;
    }
    // Drops a chunk extension: "1A;x=1" gives "1A", which is 26 bytes. A semicolon beyond the line
    // end belongs to the data, hence the minimum.
    std::string sizeText = trim(std::string_view(c.in).substr(0, std::min(eol, c.in.find(';'))));
    if (sizeText.empty() || sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      return Refusal{400, "unreadable chunk size"};
    // Leading zeros do not count, so "0000000010" is 16. More than eight significant digits are
    // refused before the conversion could overflow.
    if (sizeText.find_first_not_of('0') != std::string::npos &&
        sizeText.size() - sizeText.find_first_not_of('0') > 8)
      return Refusal{413, "body over the limit (chunked)"};
    size_t size = std::stoul(sizeText, nullptr, 16);
    c.in.erase(0, eol + 2);
    if (size == 0) break;
    // Checked before the data is awaited, so an oversized chunk is refused on its size line alone.
    if (r.body.size() + size > lim.maxBody) return Refusal{413, "body over the limit (chunked)"};
    if (auto refused = need(size + 2)) return refused;
    if (c.in.compare(size, 2, "\r\n") != 0) return Refusal{400, "chunk not followed by CRLF"};
    r.body.append(c.in, 0, size);
    c.in.erase(0, size + 2);
  }
  for (;;) {  // trailers are read and dropped
    size_t eol;
    while ((eol = c.in.find("\r\n")) == std::string::npos) {
      if (c.in.size() > lim.maxHead) return Refusal{431, "trailer too large"};
      if (auto refused = need(c.in.size() + 1)) return refused;
    }
    c.in.erase(0, eol + 2);
    // An empty line ends the trailers, and with them the request.
    if (eol == 0) break;
  }
  return std::nullopt;
}

}  // namespace tb
