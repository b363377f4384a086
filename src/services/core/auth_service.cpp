/*
 * Signs users in and out, registers them, resets passwords, manages devices and keeps remembered
 * credentials. An operation that talks to the server sends its request through the small transport
 * helpers, decodes the answer by its declared charset and then stores the result, returns it or
 * raises an exception carrying a text. The token and the remembered credentials live in
 * SecureStore, the user record and the device id in PreferencesStore. Device calls depend on a
 * token stored by an earlier sign-in and give an empty or false result without one. Sign-out has
 * to read the token before deleting it, since its request carries it.
 */
#include "services/core/auth_service.h"
#include "utils/json_parse.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/core/secure_http.h"
#include "utils/clock.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace {

// ---- transport ----

struct AuthResponse {
    int status = 0;
    // Kept beside the raw body because the body can be turned into text only once its charset is
    // known.
    QByteArray contentType;
    QByteArray body;
};

AuthResponse answerOf(const HttpResponse &r)
{
    return {r.statusCode, r.header("Content-Type"), r.body};
}

QCoro::Task<AuthResponse> sendGet(QString url, HttpHeaders headers)
{
    co_return answerOf(co_await SecureHttp::get(QUrl(url), std::move(headers)));
}

// body is a reference, so it must outlive the task. Callers here keep it as a local and await at
// once.
QCoro::Task<AuthResponse> sendPost(QString url, const Json &body, HttpHeaders headers)
{
    co_return answerOf(co_await SecureHttp::post(QUrl(url), QString::fromStdString(body.dump()), std::move(headers)));
}

// These names locate data saved in earlier runs; changing one makes the value stored under the old
// name read as missing.
const QString kTokenKey = QStringLiteral("tsm_jwt");
const QString kRememberEmailKey = QStringLiteral("tsm_remember_email");
const QString kRememberPasswordKey = QStringLiteral("tsm_remember_password");
const QString kUserKey = QStringLiteral("user");
const QString kGuestUserKey = QStringLiteral("guest_user");
const QString kDeviceIdKey = QStringLiteral("tsm_device_id");

QString url(const char *path)
{
    return AppConfig::apiBaseUrl() + QLatin1String(path);
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// A JSON value in text form: a text as it is, anything else as its JSON text.
QString textOf(const Json &v)
{
    // Dumping a text would wrap it in quotes and escape it. A number such as 42 comes out as "42"
    // through the dump below.
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    return QString::fromStdString(v.dump());
}

// Treats a missing key and a null value alike. The pointer refers into the object, so it must not
// be used after the object is gone or changed.
const Json *present(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// Reads an account answer that must be a JSON object.
Json readObject(const AuthResponse &r)
{
    // Decoding may itself raise AccountAnswerError, so callers see the same exception type for a
    // bad charset, bad JSON and a value that is not an object.
    const QString text = AuthService::_decodeBody(r.body, r.contentType);
    Json json;
    try {
        json = parseJson(text.toStdString());
    } catch (const Json::exception &) {
        throw AccountAnswerError(QStringLiteral("Sunucu yanıtı okunamadı (HTTP %1): geçerli JSON değil").arg(r.status));
    }
    if (!json.is_object())
        throw AccountAnswerError(
            QStringLiteral("Sunucu yanıtı okunamadı (HTTP %1): JSON nesnesi bekleniyordu").arg(r.status));
    return json;
}

// Missing or null gives an empty text, while a value of another type raises. A token sent as a
// number is therefore reported instead of being turned into text.
QString optionalTextField(const Json &object, const char *key)
{
    const Json *v = present(object, key);
    if (!v)
        return {};
    if (!v->is_string())
        throw AccountAnswerError(
            QStringLiteral("Sunucu yanıtı okunamadı: \"%1\" metin olmalı").arg(QLatin1String(key)));
    return QString::fromStdString(v->get<std::string>());
}

// The message of a failed sign-in or registration: `message`, else `error`, else the fallback.
QString failureMessage(const AuthResponse &r, const QString &fallback)
{
    // The fallback is reached only when the body is a JSON object without either field. A proxy's
    // HTML page with status 502, for example, raises AccountAnswerError here instead.
    const Json body = readObject(r);
    if (const Json *m = present(body, "message"))
        return textOf(*m);
    if (const Json *e = present(body, "error"))
        return textOf(*e);
    return fallback;
}

User newUser(const QString &username, const QString &email, const QString &avatarUrl)
{
    User u;
    // The id is made locally from the current time in milliseconds, not taken from the server, so
    // signing in again gives the same account a new one.
    u.id = QStringLiteral("user_") + QString::number(Clock::nowMsSinceEpoch());
    u.username = username;
    u.email = email;
    u.avatarUrl = avatarUrl;
    u.createdAt = Clock::now();
    return u;
}

QString idSuffixed(int status, const QString &id)
{
    return QStringLiteral("Sunucu hatası (HTTP %1). Hata kodu: %2 — sunucu loglarında bu kodu arayın.")
        .arg(status)
        .arg(id);
}

} // namespace

// ---- rules ----

QString AuthService::_decodeBody(const QByteArray &body, const QByteArray &contentType)
{
    // Accepts spaces round the equals sign and an optional opening quote: text/html; Charset =
    // "utf-8" captures utf-8. The capture stops at a quote, a semicolon or a space.
    static const QRegularExpression charsetRe(QStringLiteral(R"(;\s*charset\s*=\s*"?([^";\s]+))"),
                                              QRegularExpression::CaseInsensitiveOption);
    const auto m = charsetRe.match(QString::fromLatin1(contentType));
    std::optional<QStringConverter::Encoding> encoding;
    if (m.hasMatch())
        encoding = QStringConverter::encodingForName(m.captured(1).toLatin1().constData());
    // No charset, an unknown one and System all fall back to Latin-1, which maps every byte to a
    // character and so cannot fail to decode.
    if (!encoding || *encoding == QStringConverter::System)
        encoding = QStringConverter::Latin1;
    QStringDecoder decoder(*encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder(body);
    // Tested after the conversion to QString above, which does the decoding. Stateless also makes
    // a sequence cut off at the end an error.
    if (decoder.hasError())
        throw AccountAnswerError(QStringLiteral("Sunucu yanıtı okunamadı: bildirilen karakter kümesine uymuyor"));
    return text;
}

std::optional<Json> AuthService::_tryDecodeMap(const QString &body)
{
    // Not JSON (or nested too deeply), or not an object: nothing to read.
    Json json = parseJsonOrDiscarded(body.toStdString());
    if (!json.is_discarded() && json.is_object())
        return json;
    return std::nullopt;
}

QString AuthService::_scrapeErrorIdFromBody(const QString &body)
{
    // Finds the id in text that is not valid JSON, or nested below the top level. It takes 6 to 16
    // hex digits between quotes: "ab12cd" matches, "ab12c" does not.
    static const QRegularExpression re(QStringLiteral(R"re("error_id"\s*:\s*"([0-9a-fA-F]{6,16})")re"));
    const auto m = re.match(body);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString AuthService::_messageFromHttpResponse(int status, const QString &body)
{
    // Tries the most specific source first: the fields of a JSON object, then an id found anywhere
    // in the text, then the kind of body, and last the status. A later step runs only when the
    // earlier ones found nothing to show.
    if (const auto map = _tryDecodeMap(body)) {
        QString message;
        if (const Json *m = present(*map, "message"))
            message = textOf(*m);
        else if (const Json *e = present(*map, "error"))
            message = textOf(*e);
        QString id;
        if (const Json *i = present(*map, "error_id"))
            id = textOf(*i).trimmed();
        // A blank message counts as none. With {"message":" ","error_id":"ab12cd"} and status 500
        // the result is the generic server error carrying ab12cd.
        if (!message.trimmed().isEmpty()) {
            if (id.isEmpty())
                return message;
            return message + QStringLiteral(" (Hata kodu: ") + id
                   + QStringLiteral(" — sunucu loglarında bu kodu arayın)");
        }
        if (!id.isEmpty())
            return idSuffixed(status, id);
    }
    const QString scraped = _scrapeErrorIdFromBody(body);
    if (!scraped.isEmpty())
        return idSuffixed(status, scraped);
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Sunucudan gövde gelmedi (HTTP %1). API çalışıyor mu, nginx/proxy doğru mu?").arg(status);
    // Lower-cased first so that the two markers match however the page writes its tags.
    const QString lower = trimmed.toLower();
    if (lower.contains(QLatin1String("<!doctype")) || lower.contains(QLatin1String("<html")))
        return QStringLiteral(
                   "Sunucu HTML döndü (HTTP %1). API yolu veya sunucudaki api_server güncellemesi gerekli olabilir.")
            .arg(status);
    // Reached when the body is neither blank nor HTML and held no usable message or id, so only
    // the status is left to go by.
    switch (status) {
    case 401:
        return QStringLiteral("Yetkisiz erişim. Uygulama ve sunucu API / imza anahtarları eşleşmiyor olabilir.");
    case 404:
        // The wording speaks of the reset address because the two password reset operations are
        // what call this method here.
        return QStringLiteral("Şifre sıfırlama adresi bulunamadı. Sunucu güncel mi?");
    case 429:
        return QStringLiteral("Çok fazla deneme yapıldı. Lütfen bir süre sonra tekrar deneyin.");
    case 500:
        return QStringLiteral("Sunucu hatası (HTTP 500). Sunucuda journalctl / docker logs / terminal çıktısında "
                              "traceback arayın; api_server güncel mi?");
    case 503:
        return QStringLiteral("E-posta gönderilemedi. Sunucuda SMTP (MAIL_*) ortam değişkenleri ayarlı olmalı.");
    default:
        return QStringLiteral("İstek başarısız (HTTP %1)").arg(status);
    }
}

// ---- storage ----

HttpHeaders AuthService::_baseHeaders()
{
    return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("X-API-KEY"), AppConfig::apiKey()}};
}

HttpHeaders AuthService::_authorisedHeaders(const QString &token)
{
    // Starts from a fresh copy of the base headers, so the token does not leak into requests that
    // are sent without one.
    HttpHeaders h = _baseHeaders();
    h.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return h;
}

QCoro::Task<QString> AuthService::_readToken()
{
    // A missing token reads as an empty text, which is what callers test for before sending an
    // authorised request.
    co_return (co_await SecureStore::instance().read(kTokenKey)).value_or(QString());
}

QCoro::Task<void> AuthService::_saveToken(QString token)
{
    co_await SecureStore::instance().write(kTokenKey, token);
}

QCoro::Task<void> AuthService::_deleteToken()
{
    co_await SecureStore::instance().remove(kTokenKey);
}

QCoro::Task<QString> AuthService::_getOrCreateDeviceId()
{
    auto *prefs = co_await PreferencesStore::instance();
    // Anything but a UUID (what is written here) reads as missing: a new id is made, the old value kept aside.
    QString id
        = prefs->getString(kDeviceIdKey, [](const QString &s) { return s.isEmpty() || !QUuid::fromString(s).isNull(); })
              .value_or(QString());
    // True for a first run and for a stored value that was not accepted. The new id is written
    // before it is returned, so later sign-ins send the same one.
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        co_await prefs->setString(kDeviceIdKey, id);
    }
    co_return id;
}

QCoro::Task<void> AuthService::_storeUser(const User &user)
{
    // The user arrives by reference, so its text is made before the first suspension; after that
    // only the local copy is used.
    const QString text = QString::fromStdString(user.toJson().dump());
    auto *prefs = co_await PreferencesStore::instance();
    co_await prefs->setString(kUserKey, text);
}

// ---- operations ----

std::optional<User> AuthService::_readUser(const QString &text)
{
    // Only bad JSON and a badly formed user count as unreadable; another kind of exception passes
    // through to the caller.
    try {
        return User::fromJson(parseJson(text.toStdString()));
    } catch (const Json::exception &) {
        return std::nullopt;
    } catch (const UserFormatError &) {
        return std::nullopt;
    }
}

QCoro::Task<std::optional<User>> AuthService::getCurrentUser()
{
    auto *prefs = co_await PreferencesStore::instance();
    // A record that does not read reads as missing (kept aside at the next sign-in or sign-out), so
    // that it can never keep anyone from signing in.
    auto readable = [](const QString &text) { return _readUser(text).has_value(); };
    std::optional<QString> text = prefs->getString(kUserKey, readable);
    // The guest record is looked at only when no readable signed-in user exists, so a signed-in
    // user takes precedence.
    if (!text)
        text = prefs->getString(kGuestUserKey, readable);
    if (!text)
        co_return std::nullopt;
    // The check above only told whether the text reads, so it is parsed a second time to get the
    // user itself.
    co_return _readUser(*text);
}

QCoro::Task<User> AuthService::login(QString email, QString password)
{
    const QString deviceId = co_await _getOrCreateDeviceId();
    Json body = Json::object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    body["device_id"] = utf8(deviceId);
    body["device_name"] = "windows";
    const AuthResponse r = co_await sendPost(url("/login"), body, _baseHeaders());
    // Any status but 200 ends here, before a token or user is stored, so a refused sign-in leaves
    // the existing ones in place.
    if (r.status != 200)
        throw PlainException(failureMessage(r, QStringLiteral("Giriş hatası")));

    const Json answer = readObject(r);
    // Must be text, null or missing; anything else raises before the token or the user is written.
    const QString token = optionalTextField(answer, "token");
    if (!token.isEmpty())
        co_await _saveToken(token);
    // The part before the @ serves as the name until the answer gives a better one: "demo@host"
    // gives "demo". Without an @ the whole text is used.
    QString name = email.section(QLatin1Char('@'), 0, 0);
    QString avatar;
    if (const Json *u = present(answer, "user"); u && u->is_object()) {
        // Checked first because optionalTextField gives an empty text for a missing or null name,
        // which would wipe out the name taken from the email.
        if (present(*u, "name"))
            name = optionalTextField(*u, "name");
        avatar = optionalTextField(*u, "avatar");
    }
    const User user = newUser(name, email, avatar);
    co_await _storeUser(user);
    co_return user;
}

QCoro::Task<User> AuthService::registerUser(QString name, QString email, QString password)
{
    Json body = Json::object();
    body["email"] = utf8(email);
    body["password"] = utf8(password);
    const AuthResponse r = co_await sendPost(url("/register"), body, _baseHeaders());
    // Success is 201 here, not 200 as for signing in. No token is read from the answer, so
    // registering alone does not store one.
    if (r.status != 201)
        throw PlainException(failureMessage(r, QStringLiteral("Kayıt hatası")));
    const User user = newUser(name, email, QString());
    co_await _storeUser(user);
    co_return user;
}

QCoro::Task<void> AuthService::logout()
{
    // Every local step is attempted even when an earlier one failed, so that a failing key store
    // cannot leave the user record behind (the next start would sign the user straight back in);
    // the first failure is raised at the end.
    std::exception_ptr first;
    QString token;
    try {
        // Comes before the deletion below because the server request needs the token. If reading
        // fails the token stays empty and the request is skipped.
        token = co_await _readToken();
    } catch (...) {
        first = std::current_exception();
    }
    if (!token.isEmpty()) {
        // Whatever happens to this request (failure, time-out), the local sign-out goes on.
        try {
            co_await SecureHttp::post(QUrl(url("/logout")), QStringLiteral("{}"), _authorisedHeaders(token),
                                      logoutTimeout);
        } catch (...) {
            logIgnoredFailure(lcAccounts, "the sign-out request");
        }
    }
    try {
        co_await _deleteToken();
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    try {
        auto *prefs = co_await PreferencesStore::instance();
        // Only the signed-in user goes. A guest record stays, and getCurrentUser finds it from
        // then on.
        co_await prefs->remove(kUserKey);
    } catch (...) {
        if (!first)
            first = std::current_exception();
    }
    if (first)
        std::rethrow_exception(first);
}

QCoro::Task<void> AuthService::requestPasswordReset(QString email)
{
    Json body = Json::object();
    // Trimmed and lower-cased here and in resetPasswordWithCode, so both steps name the same
    // address however it was typed.
    body["email"] = utf8(email.trimmed().toLower());
    const AuthResponse r = co_await sendPost(url("/auth/forgot-password"), body, _baseHeaders());
    const QString text = _decodeBody(r.body, r.contentType);
    const auto map = _tryDecodeMap(text);
    // Needs both the status and the field. A 200 answer with {"status":"error","message":"X"}
    // raises "X", and a missing field compares as null and so is no success.
    if (r.status == 200 && map && map->value("status", Json()) == "success")
        co_return;
    throw PlainException(_messageFromHttpResponse(r.status, text));
}

QCoro::Task<void> AuthService::resetPasswordWithCode(QString email, QString code, QString newPassword)
{
    Json body = Json::object();
    body["email"] = utf8(email.trimmed().toLower());
    // Spaces round a pasted code are dropped, but the new password below goes out exactly as
    // typed, since spaces may belong to it.
    body["code"] = utf8(code.trimmed());
    body["new_password"] = utf8(newPassword);
    const AuthResponse r = co_await sendPost(url("/auth/reset-password"), body, _baseHeaders());
    const QString text = _decodeBody(r.body, r.contentType);
    const auto map = _tryDecodeMap(text);
    if (r.status == 200 && map && map->value("status", Json()) == "success")
        co_return;
    throw PlainException(_messageFromHttpResponse(r.status, text));
}

QCoro::Task<QList<Json>> AuthService::getDevices()
{
    const QString token = co_await _readToken();
    if (token.isEmpty())
        co_return {};
    const AuthResponse r = co_await sendGet(url("/me/devices"), _authorisedHeaders(token));
    // A missing token and a refused request both give an empty list, so an empty result does not
    // prove that there are no devices. A 200 answer that is not a JSON object raises instead.
    if (r.status != 200)
        co_return {};
    const Json answer = readObject(r);
    QList<Json> devices;
    auto it = answer.find("devices");
    if (it == answer.end() || !it->is_array())
        co_return devices;
    // One entry that is not an object fails the whole call instead of being left out, so a device
    // cannot go missing from the list unnoticed.
    for (const Json &d : *it) {
        if (!d.is_object())
            throw AccountAnswerError(QStringLiteral("Sunucu yanıtı okunamadı: cihaz kaydı JSON nesnesi değil"));
        devices.append(d);
    }
    co_return devices;
}

QCoro::Task<bool> AuthService::revokeDevice(QString deviceId)
{
    const QString token = co_await _readToken();
    if (token.isEmpty())
        co_return false;
    Json body = Json::object();
    body["device_id"] = utf8(deviceId);
    const AuthResponse r = co_await sendPost(url("/me/devices/revoke"), body, _authorisedHeaders(token));
    // Only the status decides; the body is not read. A transport failure is not caught here and
    // reaches the caller as an exception.
    co_return r.status == 200;
}

QCoro::Task<bool> AuthService::revokeAllOtherDevices()
{
    const QString token = co_await _readToken();
    if (token.isEmpty())
        co_return false;
    Json body = Json::object();
    // Goes to the same address as revokeDevice; this field, sent in place of device_id, is what
    // asks for all the others.
    body["revoke_all_others"] = true;
    const AuthResponse r = co_await sendPost(url("/me/devices/revoke"), body, _authorisedHeaders(token));
    co_return r.status == 200;
}

QCoro::Task<std::optional<RememberedCredentials>> AuthService::getRememberedCredentials()
{
    auto &store = SecureStore::instance();
    const auto email = co_await store.read(kRememberEmailKey);
    const auto password = co_await store.read(kRememberPasswordKey);
    // Both parts are needed: an email without a password, or the other way round, counts as
    // nothing remembered.
    if (!email || email->isEmpty() || !password || password->isEmpty())
        co_return std::nullopt;
    co_return RememberedCredentials {*email, *password};
}

QCoro::Task<void> AuthService::saveRememberedCredentials(QString email, QString password)
{
    auto &store = SecureStore::instance();
    // The email is trimmed but the password is kept as typed. The two writes are separate, so a
    // first save that stops after this one reads as nothing remembered.
    co_await store.write(kRememberEmailKey, email.trimmed());
    co_await store.write(kRememberPasswordKey, password);
}

QCoro::Task<void> AuthService::clearRememberedCredentials()
{
    auto &store = SecureStore::instance();
    // If this removal raises, the password below is not removed, and the exception tells the
    // caller that clearing did not finish.
    co_await store.remove(kRememberEmailKey);
    co_await store.remove(kRememberPasswordKey);
}
