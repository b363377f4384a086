// The reference backend: one HTTPS server holding accounts, device sessions and a sample catalogue.
#pragma once

#include "front_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tb {

using Json = nlohmann::ordered_json;

struct Config {
  std::string listenHost = "127.0.0.1";
  int listenPort = 0;
  std::string dataDir;
  std::string certFile;
  std::string keyFile;
  std::string apiKey;
  std::string signingSecret;
  std::string demoEmail;
  std::string demoPassword;
  // Optional settings.
  std::string tmdbApiKey;     // when set, the TMDB stand-in requires it as api_key
  std::string publicUrl;      // base of the media links in answers; default https://HOST:PORT
  std::string mediaDir;       // generated images and videos; default DATA_DIR/media
  bool generateMedia = true;  // tests that need no media skip the generation
  std::string updateVersion = "1.0.0";
  std::string installerPrefix = "TesmoraSetup-";
  int deviceLimit = 3;
  int64_t fileRate = 0;  // bytes per second of each streamed file answer; 0: as fast as it goes
  int resetCodeTtlSeconds = 15 * 60;
  int64_t clockSkewMs = 5 * 60 * 1000;

  // Throws std::runtime_error with a readable reason.
  static Config fromFile(const std::string& path);
  static Config fromJson(const Json& j);
};

// One log line on standard error (and in DATA_DIR/backend.log). Never given secrets. Anything that
// is not printable UTF-8 (controls, line breaks, malformed bytes, the backslash) is written \xNN.
void logLine(const std::string& text);
std::string escapeForLog(std::string_view text);
void setLogFile(const std::string& path);

std::string sha256Hex(std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view message);
bool constantTimeEquals(std::string_view a, std::string_view b);
std::string randomHex(size_t bytes);
int64_t nowMs();
std::string isoUtc(int64_t epochSeconds);  // 2025-03-05T14:07:00Z
std::string sqlUtc(int64_t epochSeconds);  // 2025-03-05 14:07:00 (zone-less, UTC)
// Lower case with the Turkish letters folded to their base letters, for search matching.
std::string foldForSearch(std::string_view text);

// Remembers nonces for the length of the timestamp window so that a request cannot be sent twice.
class NonceCache {
 public:
  explicit NonceCache(int64_t windowMs) : windowMs_(windowMs) {}
  bool admit(const std::string& nonce, int64_t nowMs);

 private:
  int64_t windowMs_;
  std::mutex mutex_;
  std::unordered_map<std::string, int64_t> seen_;
  int64_t lastPrune_ = 0;
};

class Store;

struct Session {
  int64_t id = 0;
  int64_t userId = 0;
  std::string deviceId;
};

class Backend {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  using AccountHandler = std::function<void(const httplib::Request&, httplib::Response&, const Session&)>;

  explicit Backend(Config config);
  ~Backend();

  // Opens the database (seeding it on first start), prepares the media and binds the port.
  // Returns the bound port; throws std::runtime_error on failure.
  int prepare();
  void serve();  // blocks until stop()
  void stop();

  const Config& config() const { return config_; }
  Store& store() { return *store_; }
  const std::string& publicUrl() const { return publicUrl_; }
  std::string mediaUrl(const std::string& relative) const;  // "/media/..." -> full URL
  std::string mediaDir() const;

  // Routes of the backend API: every request signed; account routes also need a bearer token.
  void signedGet(const std::string& pattern, Handler h);
  void signedPost(const std::string& pattern, Handler h);
  void accountGet(const std::string& pattern, AccountHandler h);
  void accountPost(const std::string& pattern, AccountHandler h);
  // Unsigned routes of the stand-in services.
  void plainGet(const std::string& pattern, Handler h);

  static void sendJson(httplib::Response& res, int status, const Json& body);
  // A failed answer: {"message", "error_id"}, the id logged with the reason.
  static void sendError(httplib::Response& res, int status, const std::string& message,
                        const std::string& logReason, Json extra = Json::object());

 private:
  bool checkSigned(const httplib::Request& req, httplib::Response& res);
  std::optional<Session> checkBearer(const httplib::Request& req, httplib::Response& res);
  void registerRoutes();

  Config config_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<FrontServer> server_;
  NonceCache nonces_;
  std::string publicUrl_;
};

// Parses a JSON object body; on failure answers 400 and returns nothing.
std::optional<Json> jsonBody(const httplib::Request& req, httplib::Response& res);

void registerAccountRoutes(Backend& b);
void registerCatalogueRoutes(Backend& b);
void registerStandInRoutes(Backend& b);

// Seeding and media (seed.cpp, media.cpp).
void createSchema(Store& s);
void seedCatalogueIfEmpty(Store& s);
void ensureDemoAccount(Store& s, const Config& c);
void ensureMedia(Store& s, const std::string& mediaDir);

// Accounts (accounts.cpp), shared with the seeding.
std::string hashPassword(const std::string& password);

}  // namespace tb
