// Account routes: registration, sign-in with one session per device, sign-out, password reset
// by a six-digit code, and the device list.
#include "backend.h"
#include "store.h"

#include <sodium.h>

#include <algorithm>
#include <semaphore>
#include <thread>

namespace tb {

namespace {

// Strips spaces, tabs, CR and LF from both ends. A blank string returns early as empty; past that
// check a last kept character must exist. " ab " gives b = 1, e = 2 and a length of 2.
std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string normaliseEmail(const std::string& s) {
  std::string out = trim(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return c < 128 ? std::tolower(c) : c; });
  return out;
}

bool plausibleEmail(const std::string& e) {
  if (e.size() > 254) return false;
  auto at = e.find('@');
  if (at == std::string::npos || at == 0 || e.find('@', at + 1) != std::string::npos) return false;
  auto dot = e.rfind('.');
  if (dot == std::string::npos || dot < at + 2 || dot + 2 >= e.size()) return false;
  return std::none_of(e.begin(), e.end(), [](unsigned char c) { return c <= ' '; });
}

// Skips UTF-8 continuation bytes, those of the form 10xxxxxx, and counts the rest. "Şifre" is six
// bytes but counts as 5.
size_t codePoints(const std::string& s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// A text member of the body, or nothing when it is missing or of another kind.
std::optional<std::string> textField(const Json& j, const char* key) {
  if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
  return j[key].get<std::string>();
}

const char* kPasswordRule = "Şifre en az 6 karakter olmalı.";

// The lower limit counts characters and the upper one bytes: "şşşşşş" is 6 characters in 12 bytes
// and passes.
bool passwordAcceptable(const std::string& p) {
  return codePoints(p) >= 6 && p.size() <= 256;
}

// Reads the current row by position, so a SELECT used with it must keep this column order, and
// step() must have found a row.
Json userJson(Stmt& st) {  // columns: id, name, email, avatar, created_at
  Json u = Json::object();
  u["id"] = st.i64(0);
  u["name"] = st.text(1);
  u["email"] = st.text(2);
  u["avatar"] = st.isNull(3) ? Json(nullptr) : Json(st.text(3));
  u["created_at"] = st.text(4);
  return u;
}

// Verifies against a fixed hash when the account does not exist, so that the answer time does
// not tell which e-mail addresses are registered.
const std::string& dummyHash() {
  static const std::string h = hashPassword("not-a-real-password");
  return h;
}

// Each hash takes 64 MiB for its duration: a burst of sign-ins waits for a few slots instead of
// taking memory for all of them at once.
std::counting_semaphore<64>& hashSlots() {
  // hardware_concurrency() may return 0 when the count is unknown; the clamp makes that one slot,
  // as zero slots would block the first hash for good. 16 threads give 4 slots, so at most 4 x 64
  // = 256 MiB at once.
  static std::counting_semaphore<64> slots(
      static_cast<std::ptrdiff_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
  return slots;
}

// Holds one slot until the end of the scope, so it is given back even when hashing throws. A copy
// would release a slot it never acquired, hence no copying.
struct HashSlot {
  HashSlot() { hashSlots().acquire(); }
  ~HashSlot() { hashSlots().release(); }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;
};

// The stored string carries its own salt and cost settings. Hashing the password again and
// comparing strings would not work, as each hash gets a new salt. The caller must not hold a slot
// already: with a single slot the second acquire would wait for ever.
bool verifyPassword(const std::string& hash, const std::string& password) {
  HashSlot slot;
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// The user id is part of the digest, so equal codes of two accounts differ in the table: user 7
// with 123456 hashes "7:123456".
std::string resetCodeHash(int64_t userId, const std::string& code) {
  return sha256Hex(std::to_string(userId) + ":" + code);
}

}  // namespace

std::string hashPassword(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  HashSlot slot;
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

// Does nothing when either setting is empty or the address exists, so a changed demoPassword
// leaves an existing account as it is. Hashing waits for a slot with the mutex held; this cannot
// deadlock, because no slot holder waits for the mutex.
void ensureDemoAccount(Store& s, const Config& c) {
  std::string email = normaliseEmail(c.demoEmail);
  if (email.empty() || c.demoPassword.empty()) return;
  std::lock_guard lock(s.mutex());
  Stmt find(s.handle(), "SELECT id FROM users WHERE email = ?");
  find.bind(1, email);
  if (find.step()) return;
  Stmt ins(s.handle(),
           "INSERT INTO users(email, name, password_hash, avatar, created_at) VALUES(?,?,?,NULL,?)");
  ins.bind(1, email)
      .bind(2, "Demo Kullanıcı")
      .bind(3, hashPassword(c.demoPassword))
      .bind(4, isoUtc(nowMs() / 1000))
      .run();
  logLine("demo account created: " + email);
}

// The handlers run after this function has returned and keep references to the store and the
// config, so both must outlive them. Account routes receive a Session; signedPost handlers get
// none and find the user from the body.
void registerAccountRoutes(Backend& b) {
  Store& store = b.store();
  const Config& cfg = b.config();

  b.signedPost("/register", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    auto email = textField(*body, "email");
    auto password = textField(*body, "password");
    if (!email || !plausibleEmail(normaliseEmail(*email)))
      return Backend::sendError(res, 400, "Geçerli bir e-posta adresi girin.", "",
                                {{"code", "invalid_email"}});
    if (!password || !passwordAcceptable(*password))
      return Backend::sendError(res, 400, kPasswordRule, "", {{"code", "weak_password"}});
    std::string mail = normaliseEmail(*email);
    std::string name = mail.substr(0, mail.find('@'));
    if (auto n = textField(*body, "name"); n && !trim(*n).empty() && n->size() <= 100) name = trim(*n);
    std::string hash = hashPassword(*password);  // slow on purpose: outside the lock

    // One lock covers the lookup and the insert; with a lock around each, two registrations of the
    // same address could both find it free.
    std::lock_guard lock(store.mutex());
    Stmt find(store.handle(), "SELECT id FROM users WHERE email = ?");
    find.bind(1, mail);
    if (find.step())
      return Backend::sendError(res, 409, "Bu e-posta adresi zaten kayıtlı.", "", {{"code", "email_taken"}});
    Stmt ins(store.handle(),
             "INSERT INTO users(email, name, password_hash, avatar, created_at) VALUES(?,?,?,NULL,?)");
    ins.bind(1, mail).bind(2, name).bind(3, hash).bind(4, isoUtc(nowMs() / 1000)).run();
    Stmt get(store.handle(), "SELECT id, name, email, avatar, created_at FROM users WHERE id = ?");
    // Read under the same lock as the insert, so another request's insert cannot come between and
    // change the last id.
    get.bind(1, store.lastInsertId());
    get.step();
    logLine("account registered: " + mail);
    Backend::sendJson(res, 201,
                      Json{{"status", "success"}, {"message", "Kayıt başarılı."}, {"user", userJson(get)}});
  });

  b.signedPost("/login", [&store, &cfg](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    auto email = textField(*body, "email");
    auto password = textField(*body, "password");
    auto deviceId = textField(*body, "device_id");
    std::string deviceName = textField(*body, "device_name").value_or("");
    if (!email || !password)
      return Backend::sendError(res, 400, "E-posta ve şifre gerekli.", "", {{"code", "missing_fields"}});
    if (!deviceId || trim(*deviceId).empty() || deviceId->size() > 128)
      return Backend::sendError(res, 400, "Cihaz kimliği eksik.", "", {{"code", "missing_device"}});
    deviceName = trim(deviceName);
    if (deviceName.empty()) deviceName = "Cihaz";
    if (deviceName.size() > 64) deviceName.resize(64);
    std::string mail = normaliseEmail(*email);

    // userId stays 0 for an unknown address, which is how the check below tells the cases apart.
    // The inner block gives up the lock before the slow verification, so other requests do not
    // wait for it.
    int64_t userId = 0;
    std::string hash;
    {
      std::lock_guard lock(store.mutex());
      Stmt find(store.handle(), "SELECT id, password_hash FROM users WHERE email = ?");
      find.bind(1, mail);
      if (find.step()) {
        userId = find.i64(0);
        hash = find.text(1);
      }
    }
    // Verification comes first so that it also runs for an unknown address; with userId tested
    // first, && would skip it and the answer would come sooner. dummyHash() is evaluated before
    // verifyPassword takes its slot, so the two never hold slots together.
    bool ok = verifyPassword(userId ? hash : dummyHash(), *password) && userId != 0;
    if (!ok)
      return Backend::sendError(res, 401, "E-posta veya şifre hatalı.", "",
                                {{"code", "invalid_credentials"}});

    std::lock_guard lock(store.mutex());
    Transaction tx(store);
    // Counts other devices only, so a device that is already signed in can sign in again at the
    // limit. With a deviceLimit of 3, two others let this one in as the third, and three refuse
    // it.
    Stmt others(store.handle(), "SELECT COUNT(*) FROM sessions WHERE user_id = ? AND device_id <> ?");
    others.bind(1, userId).bind(2, *deviceId);
    others.step();
    if (others.i64(0) >= cfg.deviceLimit) {
      logLine("sign-in refused for " + mail + ": device limit reached");
      return Backend::sendError(
          res, 403,
          "Bu hesap en fazla " + std::to_string(cfg.deviceLimit) +
              " cihazda açık olabilir. Yeni bir cihazdan giriş yapmak için başka bir cihazdaki "
              "oturumu kapatın.",
          "", {{"code", "too_many_devices"}});
    }
    // One session per device: signing in again on the same device replaces its token.
    Stmt drop(store.handle(), "DELETE FROM sessions WHERE user_id = ? AND device_id = ?");
    drop.bind(1, userId).bind(2, *deviceId).run();
    // The plain token goes out only in the answer; the row keeps its SHA-256 digest.
    std::string token = randomHex(32);
    std::string now = isoUtc(nowMs() / 1000);
    Stmt ins(store.handle(),
             "INSERT INTO sessions(user_id, device_id, device_name, token_hash, created_at, last_seen_at)"
             " VALUES(?,?,?,?,?,?)");
    ins.bind(1, userId)
        .bind(2, *deviceId)
        .bind(3, deviceName)
        .bind(4, sha256Hex(token))
        .bind(5, now)
        .bind(6, now)
        .run();
    Stmt get(store.handle(), "SELECT id, name, email, avatar, created_at FROM users WHERE id = ?");
    get.bind(1, userId);
    get.step();
    Json user = userJson(get);
    // Commit comes before the answer, so if it throws, the client is not handed a token without a
    // saved session.
    tx.commit();
    logLine("signed in: " + mail + " on device \"" + deviceName + "\"");
    Backend::sendJson(
        res, 200, Json{{"status", "success"}, {"token", token}, {"token_type", "Bearer"}, {"user", user}});
  });

  b.accountPost("/logout", [&store](const httplib::Request&, httplib::Response& res, const Session& s) {
    std::lock_guard lock(store.mutex());
    Stmt drop(store.handle(), "DELETE FROM sessions WHERE id = ?");
    drop.bind(1, s.id).run();
    Backend::sendJson(res, 200, Json{{"status", "success"}, {"message", "Çıkış yapıldı."}});
  });

  b.signedPost("/auth/forgot-password", [&store, &cfg](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    auto email = textField(*body, "email");
    std::string mail = email ? normaliseEmail(*email) : "";
    if (!plausibleEmail(mail))
      return Backend::sendError(res, 400, "Geçerli bir e-posta adresi girin.", "",
                                {{"status", "error"}, {"code", "invalid_email"}});
    std::lock_guard lock(store.mutex());
    Stmt find(store.handle(), "SELECT id FROM users WHERE email = ?");
    find.bind(1, mail);
    if (find.step()) {
      int64_t userId = find.i64(0);
      // randombytes_uniform gives 0 to 899999, so the code runs from 100000 to 999999: always six
      // digits, with no leading zero to lose.
      std::string code = std::to_string(100000 + randombytes_uniform(900000));
      // A new code starts with attempts at 0. A row that clashes on a unique key is replaced, so
      // the older code stops working.
      Stmt put(
          store.handle(),
          "INSERT OR REPLACE INTO reset_codes(user_id, code_hash, expires_at, attempts) VALUES(?,?,?,0)");
      put.bind(1, userId)
          .bind(2, resetCodeHash(userId, code))
          .bind(3, nowMs() / 1000 + cfg.resetCodeTtlSeconds)
          .run();
      // This backend sends no e-mail: the code goes to its log instead.
      logLine("password reset code for " + mail + ": " + code + " (valid " +
              std::to_string(cfg.resetCodeTtlSeconds / 60) + " min, single use)");
    } else {
      logLine("password reset asked for unknown address " + mail);
    }
    // The same answer either way, so the form does not reveal which addresses are registered.
    Backend::sendJson(
        res, 200,
        Json{{"status", "success"}, {"message", "Bu e-posta kayıtlıysa sıfırlama kodu gönderildi."}});
  });

  b.signedPost("/auth/reset-password", [&store](const httplib::Request& req, httplib::Response& res) {
    auto body = jsonBody(req, res);
    if (!body) return;
    std::string mail = normaliseEmail(textField(*body, "email").value_or(""));
    std::string code = trim(textField(*body, "code").value_or(""));
    auto newPassword = textField(*body, "new_password");
    // Checked before the code is looked at, so a refused password costs neither an attempt nor the
    // code.
    if (!newPassword || !passwordAcceptable(*newPassword))
      return Backend::sendError(res, 400, kPasswordRule, "",
                                {{"status", "error"}, {"code", "weak_password"}});
    auto invalid = [&] {
      Backend::sendError(res, 400, "Kod geçersiz veya süresi dolmuş.", "",
                         {{"status", "error"}, {"code", "invalid_code"}});
    };
    int64_t userId = 0;
    {
      std::lock_guard lock(store.mutex());
      Stmt st(store.handle(),
              "SELECT u.id, r.code_hash, r.expires_at, r.attempts FROM users u"
              " JOIN reset_codes r ON r.user_id = u.id WHERE u.email = ?");
      st.bind(1, mail);
      if (!st.step()) return invalid();
      userId = st.i64(0);
      // A code still works in its expiry second. Five wrong tries raise attempts from 0 to 5; the
      // next call deletes the row, even with the right code, and a new one has to be requested.
      if (st.i64(2) < nowMs() / 1000 || st.i64(3) >= 5) {
        Stmt drop(store.handle(), "DELETE FROM reset_codes WHERE user_id = ?");
        drop.bind(1, userId).run();
        return invalid();
      }
      if (!constantTimeEquals(st.text(1), resetCodeHash(userId, code))) {
        Stmt bump(store.handle(), "UPDATE reset_codes SET attempts = attempts + 1 WHERE user_id = ?");
        bump.bind(1, userId).run();
        return invalid();
      }
      // Single use: the code is gone before the slow hashing starts.
      Stmt drop(store.handle(), "DELETE FROM reset_codes WHERE user_id = ?");
      // Deleted under the same lock as the check, so two requests with the same code cannot both
      // pass. If the hashing then throws, the code is spent and the old password stays.
      drop.bind(1, userId).run();
    }
    std::string hash = hashPassword(*newPassword);
    std::lock_guard lock(store.mutex());
    Stmt upd(store.handle(), "UPDATE users SET password_hash = ? WHERE id = ?");
    upd.bind(1, hash).bind(2, userId).run();
    // A changed password ends every open session of the account.
    Stmt ends(store.handle(), "DELETE FROM sessions WHERE user_id = ?");
    ends.bind(1, userId).run();
    logLine("password reset for " + mail + "; all sessions ended");
    Backend::sendJson(res, 200, Json{{"status", "success"}, {"message", "Şifreniz güncellendi."}});
  });

  b.accountGet("/me/devices",
               [&store, &cfg](const httplib::Request&, httplib::Response& res, const Session& s) {
                 std::lock_guard lock(store.mutex());
                 // created_at is written in whole seconds, so sessions opened in the same second
                 // tie; the id then keeps the order stable.
                 Stmt st(store.handle(),
                         "SELECT id, device_id, device_name, created_at, last_seen_at FROM sessions"
                         " WHERE user_id = ? ORDER BY created_at, id");
                 st.bind(1, s.userId);
                 Json devices = Json::array();
                 while (st.step()) {
                   devices.push_back(Json{{"device_id", st.text(1)},
                                          {"device_name", st.text(2)},
                                          {"created_at", st.text(3)},
                                          {"last_seen_at", st.text(4)},
                                          {"is_current", st.i64(0) == s.id}});
                 }
                 Backend::sendJson(res, 200, Json{{"devices", devices}, {"max_devices", cfg.deviceLimit}});
               });

  b.accountPost(
      "/me/devices/revoke", [&store](const httplib::Request& req, httplib::Response& res, const Session& s) {
        auto body = jsonBody(req, res);
        if (!body) return;
        std::lock_guard lock(store.mutex());
        // When this key is present it decides alone: false or a non-boolean is refused and does
        // not fall through to device_id.
        if (body->contains("revoke_all_others")) {
          if (!(*body)["revoke_all_others"].is_boolean() || !(*body)["revoke_all_others"].get<bool>())
            return Backend::sendError(res, 400, "Geçersiz istek.", "", {{"code", "bad_request"}});
          Stmt drop(store.handle(), "DELETE FROM sessions WHERE user_id = ? AND id <> ?");
          drop.bind(1, s.userId).bind(2, s.id).run();
          // Read right after the delete and under the lock, before another statement can change
          // the count. Zero is still a success here.
          int n = store.changes();
          return Backend::sendJson(res, 200, Json{{"status", "success"}, {"revoked", n}});
        }
        auto deviceId = textField(*body, "device_id");
        if (!deviceId)
          return Backend::sendError(res, 400, "Cihaz kimliği eksik.", "", {{"code", "missing_device"}});
        Stmt drop(store.handle(), "DELETE FROM sessions WHERE user_id = ? AND device_id = ?");
        // The user id in the condition keeps a caller from ending another account's session; the
        // caller's own device is accepted. Sign-in keeps one session per device, hence the fixed 1
        // in the answer.
        drop.bind(1, s.userId).bind(2, *deviceId).run();
        if (store.changes() == 0)
          return Backend::sendError(res, 404, "Cihaz bulunamadı.", "", {{"code", "unknown_device"}});
        Backend::sendJson(res, 200, Json{{"status", "success"}, {"revoked", 1}});
      });
}

}  // namespace tb
