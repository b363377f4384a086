/*
 * Runs an HTTPS server: it turns a JSON configuration into a bound listener, guards its API routes
 * with request checks and answers in JSON. Control goes from a Config to the Backend constructor,
 * then prepare(), which opens the store, registers routes and binds the port, then serve(), which
 * needs prepare() to have succeeded. A signed route passes through checkSigned, an account route
 * through checkBearer as well, and the handler runs only when these succeed; on refusal they have
 * already written the response. Failures go through sendError, which can tie the client's answer
 * to a log line by a random id. Request handling shares the nonce cache, the log sinks and the
 * store, each used here under its own mutex.
 */
#include "backend.h"

#include "byte_ranges.h"
#include "store.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tb {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- configuration

Config Config::fromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read config file " + path);
  Json j;
  try {
    j = Json::parse(in);
  } catch (const std::exception& e) {
    throw std::runtime_error("config file " + path + " is not JSON: " + e.what());
  }
  Config c = fromJson(j);
  // Relative paths in the file are relative to the file's folder.
  fs::path base = fs::absolute(path).parent_path();
  // Empty paths stay empty, because an empty media_dir is what makes mediaDir() fall back to the
  // data folder. With a config at /etc/tb/c.json, "../data" becomes /etc/data; lexically_normal
  // works on the text alone, so the target need not exist yet.
  auto fix = [&](std::string& p) {
    if (!p.empty() && fs::path(p).is_relative()) p = (base / p).lexically_normal().string();
  };
  fix(c.dataDir);
  fix(c.certFile);
  fix(c.keyFile);
  fix(c.mediaDir);
  return c;
}

Config Config::fromJson(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("config must be a JSON object");
  Config c;
  // Null counts as missing, and a missing optional key gives an empty string. A value of another
  // type throws even for an optional key, unlike the boolean and number settings further down,
  // which keep their defaults in that case.
  auto text = [&](const char* key, bool required) -> std::string {
    if (!j.contains(key) || j[key].is_null()) {
      if (required) throw std::runtime_error(std::string("config: missing \"") + key + "\"");
      return {};
    }
    if (!j[key].is_string()) throw std::runtime_error(std::string("config: \"") + key + "\" must be a text");
    return j[key].get<std::string>();
  };
  std::string listen = text("listen", true);
  // The last colon splits host from port, because an IPv6 host has colons of its own: "[::1]:8443"
  // gives "[::1]" and "8443".
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) throw std::runtime_error("config: \"listen\" must be HOST:PORT");
  c.listenHost = listen.substr(0, colon);
  // The brackets only belong to the HOST:PORT notation, so the stored host is the bare "::1";
  // prepare() puts them back when it builds a URL.
  if (c.listenHost.size() >= 2 && c.listenHost.front() == '[' && c.listenHost.back() == ']')
    c.listenHost = c.listenHost.substr(1, c.listenHost.size() - 2);
  try {
    size_t used = 0;
    std::string portText = listen.substr(colon + 1);
    c.listenPort = std::stoi(portText, &used);
    // stoi stops at the first character it cannot use, so "80x" yields 80 with used = 2 against a
    // length of 3 and is refused. The thrown 0 only jumps to the catch below, which gives every
    // port failure the same message. Port 0 passes.
    if (used != portText.size() || c.listenPort < 0 || c.listenPort > 65535) throw 0;
  } catch (...) {
    throw std::runtime_error("config: bad port in \"listen\"");
  }
  c.dataDir = text("data_dir", true);
  c.certFile = text("cert_file", true);
  c.keyFile = text("key_file", true);
  c.apiKey = text("api_key", true);
  c.signingSecret = text("signing_secret", true);
  c.demoEmail = text("demo_email", false);
  c.demoPassword = text("demo_password", false);
  c.tmdbApiKey = text("tmdb_api_key", false);
  c.publicUrl = text("public_url", false);
  c.mediaDir = text("media_dir", false);
  if (j.contains("generate_media") && j["generate_media"].is_boolean())
    c.generateMedia = j["generate_media"].get<bool>();
  // An empty text keeps the default version, while an empty installer_prefix replaces its default.
  if (auto v = text("update_version", false); !v.empty()) c.updateVersion = v;
  if (j.contains("installer_prefix") && j["installer_prefix"].is_string())
    c.installerPrefix = j["installer_prefix"].get<std::string>();
  if (j.contains("device_limit") && j["device_limit"].is_number_integer())
    c.deviceLimit = j["device_limit"].get<int>();
  // A negative rate is raised to 0, which means no limit.
  if (j.contains("file_rate") && j["file_rate"].is_number_integer())
    c.fileRate = std::max<int64_t>(0, j["file_rate"].get<int64_t>());
  if (j.contains("reset_code_ttl_seconds") && j["reset_code_ttl_seconds"].is_number_integer())
    c.resetCodeTtlSeconds = j["reset_code_ttl_seconds"].get<int>();
  // text() only proves that required keys are present, so "" gets past it; the two secrets are
  // therefore checked for content here.
  if (c.apiKey.empty() || c.signingSecret.empty())
    throw std::runtime_error("config: api_key and signing_secret must not be empty");
  while (!c.publicUrl.empty() && c.publicUrl.back() == '/') c.publicUrl.pop_back();
  return c;
}

// ---------------------------------------------------------------- logging and helpers

namespace {
// Held while logFile is opened and while a line is written, so lines from concurrent requests do
// not mix.
std::mutex logMutex;
std::ofstream logFile;
}  // namespace

void setLogFile(const std::string& path) {
  std::lock_guard lock(logMutex);
  logFile.open(path, std::ios::app);
}

std::string escapeForLog(std::string_view text) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Two upper-case hex digits, high half first: a line feed (0x0A) becomes \x0A. The backslash is
  // escaped too, as \x5C, so a literal \x0A in the input cannot be mistaken for an escaped byte.
  auto escape = [&](unsigned char b) {
    out += "\\x";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  };
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7f || c == '\\')
        escape(c);
      else
        out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence (no overlong forms, surrogates or values past U+10FFFF) of a
    // printable character stays; every other byte is written as \xNN.
    size_t len = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // The length test comes before the continuation bytes are read, so a sequence cut off at the
    // end of the text is not read past its end.
    bool ok = len > 0 && i + len <= text.size();
    // Keeps the payload bits of the lead byte; each continuation byte then adds six more. For E2
    // 80 A8 this goes 0x2, 0x80, 0x2028, which is a line separator and is refused below. When len
    // is 0 the value is not used.
    uint32_t cp = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      ok = (cc & 0xc0) == 0x80;
      cp = (cp << 6) | (cc & 0x3f);
    }
    if (ok)
      ok = !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10ffff)) &&
           !(cp >= 0xd800 && cp <= 0xdfff) && !(cp >= 0x80 && cp <= 0x9f) &&  // C1 controls
           cp != 0x2028 && cp != 0x2029;                                      // line breaks
    if (!ok) {
      // Only the lead byte is escaped and the scan resumes one byte later, so a valid character
      // right after a broken sequence is still recognised. E2 80 A8 comes out as \xE2\x80\xA8,
      // since 80 and A8 cannot start a sequence.
      escape(c);
      ++i;
      continue;
    }
    out.append(text, i, len);
    i += len;
  }
  return out;
}

void logLine(const std::string& raw) {
  // Escaping happens here for every caller, so request paths and exception texts can be passed in
  // raw and still produce a single line.
  const std::string text = escapeForLog(raw);
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  // One lock covers both sinks, so standard error and the file receive the lines in the same
  // order. Each is flushed per line, so an entry does not wait in a buffer.
  std::lock_guard lock(logMutex);
  std::fprintf(stderr, "[%s] %s\n", stamp, text.c_str());
  std::fflush(stderr);
  if (logFile.is_open()) {
    logFile << '[' << stamp << "] " << text << '\n';
    logFile.flush();
  }
}

namespace {
// Gives two lower-case digits per byte, high half first: 0xAF becomes "af". isLowerHex accepts
// just this spelling, so signatures can be compared as text.
std::string toHex(const unsigned char* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(digits[p[i] >> 4]);
    out.push_back(digits[p[i] & 15]);
  }
  return out;
}
}  // namespace

std::string sha256Hex(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  return toHex(md, sizeof md);
}

std::string hmacSha256Hex(std::string_view key, std::string_view message) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), md, &len);
  return toHex(md, len);
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  // sodium_memcmp takes one length for both buffers, so unequal sizes must be settled first. For
  // equal sizes its running time does not depend on where the texts differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomHex(size_t bytes) {
  // The result has twice as many characters as bytes asked for: 4 gives 8 hex digits. libsodium
  // must be initialised first, which the Backend constructor does.
  std::string buf(bytes, '\0');
  randombytes_buf(buf.data(), bytes);
  return toHex(reinterpret_cast<const unsigned char*>(buf.data()), bytes);
}

int64_t nowMs() {
  using namespace std::chrono;
  // Wall-clock time since the Unix epoch rather than a steady clock, because checkSigned compares
  // it with timestamps made on other machines.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
// Takes seconds, not the milliseconds of nowMs(), so callers divide by 1000 first. gmtime_r fills
// a local tm, which keeps concurrent calls apart.
std::string formatUtc(int64_t epochSeconds, const char* pattern) {
  std::time_t t = static_cast<std::time_t>(epochSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, pattern, &tm);
  return buf;
}
}  // namespace

std::string isoUtc(int64_t s) {
  return formatUtc(s, "%Y-%m-%dT%H:%M:%SZ");
}
std::string sqlUtc(int64_t s) {
  return formatUtc(s, "%Y-%m-%d %H:%M:%S");
}

std::string foldForSearch(std::string_view in) {
  static const std::pair<const char*, char> table[] = {
      {"Ç", 'c'}, {"ç", 'c'}, {"Ğ", 'g'}, {"ğ", 'g'}, {"İ", 'i'}, {"ı", 'i'},
      {"Ö", 'o'}, {"ö", 'o'}, {"Ş", 's'}, {"ş", 's'}, {"Ü", 'u'}, {"ü", 'u'},
      {"Â", 'a'}, {"â", 'a'}, {"Î", 'i'}, {"î", 'i'}, {"Û", 'u'}, {"û", 'u'}};
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    bool mapped = false;
    for (auto& [from, to] : table) {
      std::string_view f(from);
      // Entries are matched as whole UTF-8 sequences, and the position advances by the length of
      // the sequence while one letter is written, so the result is never longer than the input.
      if (in.substr(i, f.size()) == f) {
        out.push_back(to);
        i += f.size();
        mapped = true;
        break;
      }
    }
    if (mapped) continue;
    unsigned char ch = static_cast<unsigned char>(in[i]);
    // Bytes of letters outside the table are copied unchanged, so "É" keeps its case and its
    // accent. The cast to unsigned char above keeps the argument of tolower in its valid range.
    out.push_back(ch < 128 ? static_cast<char>(std::tolower(ch)) : static_cast<char>(ch));
    ++i;
  }
  return out;
}

bool NonceCache::admit(const std::string& nonce, int64_t now) {
  std::lock_guard lock(mutex_);
  // A nonce only has to be remembered while its timestamp could still be accepted (±window).
  if (now - lastPrune_ > 10'000) {
    for (auto it = seen_.begin(); it != seen_.end();) {
      // Twice the window is needed because a timestamp may lie ahead of the server clock. With a
      // window of 300000 ms, a request stamped 300000 ms ahead stays acceptable until 600000 ms
      // after its first arrival, so its nonce must be kept that long.
      if (now - it->second > 2 * windowMs_)
        it = seen_.erase(it);
      else
        ++it;
    }
    lastPrune_ = now;
  }
  // emplace does not overwrite, so a repeated nonce returns false and keeps its first time. Lookup
  // and insertion are one step under the lock: of two simultaneous requests with the same nonce,
  // only one is admitted.
  return seen_.emplace(nonce, now).second;
}

// ---------------------------------------------------------------- the server

Backend::Backend(Config config) : config_(std::move(config)), nonces_(config_.clockSkewMs) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Defined here because the header only forward-declares Store, and unique_ptr needs the complete
// type to delete it.
Backend::~Backend() = default;

std::string Backend::mediaDir() const {
  return config_.mediaDir.empty() ? (fs::path(config_.dataDir) / "media").string() : config_.mediaDir;
}

std::string Backend::mediaUrl(const std::string& relative) const {
  // An empty path stays empty instead of turning into the bare server address, and a text starting
  // with "http" is taken as a full URL. Other paths need their leading slash, because the base has
  // no trailing one.
  if (relative.empty()) return {};
  if (relative.rfind("http", 0) == 0) return relative;
  return publicUrl_ + relative;
}

int Backend::prepare() {
  // The data folder must exist before the log and the database are opened in it. After that the
  // schema has to precede the seeding, the demo account and the media, which all work on the
  // store.
  fs::create_directories(config_.dataDir);
  setLogFile((fs::path(config_.dataDir) / "backend.log").string());
  store_ = std::make_unique<Store>((fs::path(config_.dataDir) / "backend.sqlite3").string());
  createSchema(*store_);
  seedCatalogueIfEmpty(*store_);
  ensureDemoAccount(*store_, config_);
  if (config_.generateMedia) ensureMedia(*store_, mediaDir());

  server_ = std::make_unique<FrontServer>(config_.certFile, config_.keyFile);
  if (!server_->is_valid())
    throw std::runtime_error("cannot load certificate " + config_.certFile + " / key " + config_.keyFile);
  server_->set_payload_max_length(server_->limits().maxBody);
  server_->set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // The path only: queries of the stand-ins carry keys.
    logLine(req.method + " " + req.path + " -> " + std::to_string(res.status));
  });
  server_->set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    applyByteRanges(req.method, FrontServer::currentRange(), res);
  });
  // Routes are registered before the port is bound, so no request can meet a half-filled table.
  // publicUrl_ is still empty at this point; code that needs it must read it while handling a
  // request, not while registering.
  registerRoutes();

  int port = server_->bindTo(config_.listenHost, config_.listenPort);
  if (port < 0)
    throw std::runtime_error("cannot listen on " + config_.listenHost +
                             (config_.listenPort ? ":" + std::to_string(config_.listenPort) : ""));
  std::string host =
      config_.listenHost.find(':') != std::string::npos ? "[" + config_.listenHost + "]" : config_.listenHost;
  // Uses the port that bindTo returned, not the configured one, since the latter may be 0. A
  // configured public URL is taken as it is, without the port.
  publicUrl_ = config_.publicUrl.empty() ? "https://" + host + ":" + std::to_string(port) : config_.publicUrl;
  return port;
}

void Backend::serve() {
  server_->serve();
}

void Backend::stop() {
  // The check allows a call before prepare() has created the server.
  if (server_) server_->stopServing();
}

void Backend::sendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  // dump() throws when a string is not valid UTF-8, so texts put into an answer must be.
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void Backend::sendError(httplib::Response& res, int status, const std::string& message,
                        const std::string& logReason, Json extra) {
  Json body = Json::object();
  body["message"] = message;
  // Extra fields are added after the message and can replace it; error_id is set later still and
  // wins over an extra field of that name.
  for (auto& [k, v] : extra.items()) body[k] = v;
  // The reason goes to the log only, while the client gets an id of 8 hex digits to quote. With an
  // empty reason nothing is logged and the answer has no error_id, as for malformed bodies and
  // missing sessions.
  if (!logReason.empty()) {
    std::string id = randomHex(4);
    body["error_id"] = id;
    logLine("error " + id + " (HTTP " + std::to_string(status) + "): " + logReason);
  }
  sendJson(res, status, body);
}

namespace {
// Deeply nested values overflow the stack when copied: bodies nested deeper than any real request
// are refused before they are parsed. Brackets inside strings do not count.
bool nestedWithin(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the character after a backslash, so an escaped quote does not end the string and
      // expose the brackets behind it.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Fails on the first bracket beyond the limit: with 64, the 65th open level is refused
      // without reading further.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}
}  // namespace

// An empty result means the 400 answer is already written, so the caller should just return. An
// empty body takes this way too, since it is not valid JSON; arrays and plain values parse but are
// refused as non-objects.
std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  Json j;
  try {
    if (!nestedWithin(req.body, 64)) throw std::runtime_error("nested too deeply");
    j = Json::parse(req.body);
  } catch (...) {
    Backend::sendError(res, 400, "Geçersiz istek gövdesi", "", {{"code", "bad_json"}});
    return std::nullopt;
  }
  if (!j.is_object()) {
    Backend::sendError(res, 400, "Geçersiz istek gövdesi", "", {{"code", "bad_json"}});
    return std::nullopt;
  }
  return j;
}

namespace {
bool isLowerHex(const std::string& s, size_t len) {
  if (s.size() != len) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The single value of a header, or nothing when it is missing or given twice.
std::optional<std::string> single(const httplib::Request& req, const char* name) {
  if (req.get_header_value_count(name) != 1) return std::nullopt;
  return req.get_header_value(name);
}
}  // namespace

bool Backend::checkSigned(const httplib::Request& req, httplib::Response& res) {
  // Returns false so that each check can answer, log and leave in one statement. The client sees
  // the message and code; the log also gets the method, the path and the cause.
  auto refuse = [&](const std::string& message, const std::string& code, const std::string& why) {
    sendError(res, 401, message, why + " on " + req.method + " " + req.path, {{"code", code}});
    return false;
  };
  auto key = single(req, "X-API-KEY");
  if (!key || !constantTimeEquals(*key, config_.apiKey))
    return refuse("API anahtarı eksik veya geçersiz.", "invalid_api_key", "missing or wrong API key");

  auto ts = single(req, "X-Timestamp");
  auto nonce = single(req, "X-Nonce");
  auto sig = single(req, "X-Signature");
  if (!ts || !nonce || !sig)
    return refuse("İstek imzası eksik.", "missing_signature", "missing signature headers");
  // Digits only and at most 15 of them, so stoll can neither throw nor overflow. Current
  // millisecond timestamps have 13.
  if (ts->empty() || ts->size() > 15 || ts->find_first_not_of("0123456789") != std::string::npos)
    return refuse("İstek zaman damgası geçersiz.", "bad_timestamp", "unreadable timestamp");
  int64_t stamp = std::stoll(*ts);
  int64_t now = nowMs();
  // Both ends are inclusive. With a skew of 300000 and now = 1000000, stamps from 700000 to
  // 1300000 pass.
  if (stamp < now - config_.clockSkewMs || stamp > now + config_.clockSkewMs)
    return refuse("İstek zaman damgası süresi dolmuş. Cihazın saatini kontrol edin.", "stale_timestamp",
                  "timestamp outside the window");
  if (!isLowerHex(*nonce, 32))
    return refuse("İstek tek kullanımlık değeri geçersiz.", "bad_nonce", "malformed nonce");

  // The path as the request line carries it, without the query: what the client signed.
  std::string path = req.target.substr(0, req.target.find('?'));
  // The client must build exactly this text: timestamp, method, path and the hex SHA-256 of the
  // body, joined by colons. A request without a body uses the hash of the empty text. The
  // timestamp goes in as received, so leading zeros count.
  std::string message = *ts + ":" + req.method + ":" + path + ":" + sha256Hex(req.body);
  if (!isLowerHex(*sig, 64) || !constantTimeEquals(*sig, hmacSha256Hex(config_.signingSecret, message)))
    return refuse("İstek imzası geçersiz.", "invalid_signature", "signature mismatch");

  // Checked last so that unsigned requests cannot use up nonces.
  if (!nonces_.admit(*nonce, now))
    return refuse("İstek tekrar gönderildi.", "replayed_request", "nonce already used");
  return true;
}

void Backend::signedGet(const std::string& pattern, Handler h) {
  // The handler is copied into the route, so the caller's object may go away. The captured this
  // must stay valid while the server runs.
  server_->Get(pattern, [this, h](const httplib::Request& req, httplib::Response& res) {
    if (checkSigned(req, res)) h(req, res);
  });
}

void Backend::signedPost(const std::string& pattern, Handler h) {
  server_->Post(pattern, [this, h](const httplib::Request& req, httplib::Response& res) {
    if (checkSigned(req, res)) h(req, res);
  });
}

void Backend::accountGet(const std::string& pattern, AccountHandler h) {
  server_->Get(pattern, [this, h](const httplib::Request& req, httplib::Response& res) {
    // The signature comes first, so a request that fails it causes no database lookup. A request
    // that passes has used up its nonce even if the bearer check then refuses it.
    if (!checkSigned(req, res)) return;
    if (auto s = checkBearer(req, res)) h(req, res, *s);
  });
}

void Backend::accountPost(const std::string& pattern, AccountHandler h) {
  server_->Post(pattern, [this, h](const httplib::Request& req, httplib::Response& res) {
    if (!checkSigned(req, res)) return;
    if (auto s = checkBearer(req, res)) h(req, res, *s);
  });
}

void Backend::plainGet(const std::string& pattern, Handler h) {
  server_->Get(pattern, h);
}

std::optional<Session> Backend::checkBearer(const httplib::Request& req, httplib::Response& res) {
  auto header = single(req, "Authorization");
  const std::string prefix = "Bearer ";
  // rfind from position 0 is a starts-with test. The prefix is case-sensitive, and a header with
  // nothing after it counts as no token.
  if (!header || header->rfind(prefix, 0) != 0 || header->size() == prefix.size()) {
    sendError(res, 401, "Oturum bulunamadı. Lütfen tekrar giriş yapın.", "", {{"code", "no_token"}});
    return std::nullopt;
  }
  // The sessions table is searched by the hash of the token, so the token itself is not needed in
  // the database.
  std::string tokenHash = sha256Hex(header->substr(prefix.size()));
  // Covers both the lookup and the update of last_seen_at. It is released on return, so it is not
  // held while the route's handler runs.
  std::lock_guard lock(store_->mutex());
  Stmt st(store_->handle(), "SELECT id, user_id, device_id FROM sessions WHERE token_hash = ?");
  st.bind(1, tokenHash);
  if (!st.step()) {
    sendError(res, 401, "Oturumun süresi dolmuş veya kapatılmış. Lütfen tekrar giriş yapın.", "",
              {{"code", "invalid_token"}});
    return std::nullopt;
  }
  Session s{st.i64(0), st.i64(1), st.text(2)};
  Stmt touch(store_->handle(), "UPDATE sessions SET last_seen_at = ? WHERE id = ?");
  touch.bind(1, isoUtc(nowMs() / 1000)).bind(2, s.id).run();
  return s;
}

namespace {

// The type of a media file by its extension, as a static file server gives it.
std::string mediaType(const std::string& name) {
  static const std::pair<const char*, const char*> types[] = {
      {".mp4", "video/mp4"},
      {".mkv", "video/x-matroska"},
      {".webm", "video/webm"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".png", "image/png"},
      {".srt", "application/x-subrip"},
      {".vtt", "text/vtt"},
      {".json", "application/json"},
      {".txt", "text/plain"},
  };
  std::string lower = name;
  // Lower-casing makes the match independent of case, so "CLIP.MP4" is video/mp4. The cast avoids
  // passing a negative char to tolower.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [ext, type] : types) {
    const std::string e = ext;
    // The size test must come first, because a name shorter than the extension would make the
    // unsigned subtraction wrap.
    if (lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return type;
  }
  return "application/octet-stream";
}

}  // namespace

void Backend::registerRoutes() {
  registerAccountRoutes(*this);
  registerCatalogueRoutes(*this);
  registerStandInRoutes(*this);

  // Generated media for the player and the image views: plain static files (byte ranges
  // included), streamed from disk in chunks. Path segments of plain characters only, none
  // beginning with a dot, so nothing outside the folder (or hidden in it) is reached.
  fs::create_directories(mediaDir());
  plainGet(
      R"(/media/((?:[A-Za-z0-9_][A-Za-z0-9_.-]{0,120}/){0,4}[A-Za-z0-9_][A-Za-z0-9_.-]{0,120}))",
      [this](const httplib::Request& req, httplib::Response& res) {
        // The captured part behind /media/, so "/media/posters/1.jpg" gives "posters/1.jpg". The
        // pattern allows up to four folders before the file name.
        const std::string relative = req.matches[1].str();
        if (!serveFile(req.method, FrontServer::currentRange(), (fs::path(mediaDir()) / relative).string(),
                       mediaType(relative), res, config_.fileRate))
          res.status = 404;
      });

  server_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Fills in only 404 answers without a body, such as an unknown route or a media file that
    // could not be served; a handler's own JSON error is left as it is.
    if (res.body.empty() && res.status == 404)
      sendJson(res, 404, Json{{"message", "Bulunamadı"}, {"code", "not_found"}});
  });
  server_->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
          // Rethrowing is the way to reach the exception behind the pointer. Anything not derived
          // from std::exception is logged as "unknown".
          if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
          what = e.what();
        } catch (...) {
        }
        // The exception text goes to the log under the error id, and the client receives just the
        // general message.
        sendError(res, 500, "Sunucu hatası", "exception in " + req.method + " " + req.path + ": " + what);
      });
}

}  // namespace tb
