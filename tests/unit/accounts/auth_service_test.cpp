/*
 * Pins down what AuthService sends, stores and raises, using a scripted HTTPS server, a fake key
 * store and the real preferences store. A test sets a route or a stored value, runs one of the
 * service's tasks to its end, and then inspects server->requests(), keys->values, keys->log and
 * the preferences. The token lives in the key store under tsm_jwt, while the user record and the
 * device id live in the preferences, so sign-in and sign-out touch two stores that can fail
 * separately. Bodies are compared byte for byte, which fixes the order of their fields as well.
 */
#include "support/fake_secure_store.h"
#include "accounts_fixture.h"
#include "services/core/auth_service.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUuid>

namespace {

// GoogleTest builds a new fixture object for each test, so no state held in the service passes
// from one test to the next.
class AuthServiceTest : public AccountsTest {
protected:
    AuthService auth;
};

} // namespace

TEST_F(AuthServiceTest, LoginSendsItsBodyInOrderAndStoresTokenThenRecord)
{
    // The answer carries no user id, so the service builds one from the current time; a fixed
    // clock makes it predictable.
    Clock::setNow([] { return QDateTime(QDate(2025, 3, 5), QTime(14, 7)); });
    server->route("POST", "/login",
                  answer(200, R"({"token":"jwt-1","user":{"name":"Ayşe Y","avatar":"https://a/p.png"}})",
                         "application/json; charset=utf-8"));
    // Login passes its input on untouched: the capitals in the address and the spaces and quote in
    // the password all reach the body. The password reset calls, in contrast, trim and lower-case
    // the address.
    const User u = runTask(auth.login("Ayse@Example.com", " pa\"ss "));
    Clock::setNow({});

    ASSERT_EQ(server->requests().size(), 1);
    const auto &req = server->requests().first();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/login");
    EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(req.header("X-API-KEY"), AppConfig::apiKey().toUtf8());
    EXPECT_FALSE(req.hasHeader("Authorization"));
    EXPECT_EQ(req.signatureValid, true);

    // The id is random and made during login, so the expected body has to be built from the stored
    // value.
    const QString deviceId = *pref("tsm_device_id");
    // The form of a random (version 4) UUID in lower case without braces: the third group starts
    // with 4 and the fourth with 8, 9, a or b.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(deviceId)
                    .hasMatch())
        << deviceId.toStdString();
    EXPECT_EQ(req.body, QByteArray(R"({"email":"Ayse@Example.com","password":" pa\"ss ","device_id":")")
                            + deviceId.toUtf8() + R"(","device_name":"windows"})");

    EXPECT_EQ(keys->values.value("tsm_jwt"), "jwt-1");
    EXPECT_EQ(u.username, "Ayşe Y");
    EXPECT_EQ(u.email, "Ayse@Example.com");
    EXPECT_EQ(u.avatarUrl, "https://a/p.png");
    // The id is "user_" followed by the fixed time in milliseconds since the epoch.
    EXPECT_EQ(u.id, "user_" + QString::number(QDateTime(QDate(2025, 3, 5), QTime(14, 7)).toMSecsSinceEpoch()));
    EXPECT_EQ(pref("user"), QString::fromStdString(u.toJson().dump()));
    // Sign-in writes the token and does not read the key store first, so an old token is neither
    // needed nor sent.
    EXPECT_EQ(keys->log, QStringList {"write tsm_jwt"});

    // The device id is made once and kept.
    runTask(auth.login("Ayse@Example.com", "x"));
    EXPECT_TRUE(server->requests().last().body.contains(deviceId.toUtf8()));
    EXPECT_EQ(*pref("tsm_device_id"), deviceId);
}

TEST_F(AuthServiceTest, LoginWithoutTokenOrUserKeepsTheOldTokenAndNamesFromTheEmail)
{
    keys->values["tsm_jwt"] = "old";
    // Null counts as absent for both fields: the token is not stored, and the user is made from
    // the address, with "mehmet" as the part before the @.
    server->route("POST", "/login", answer(200, R"({"token":null,"user":null})"));
    const User u = runTask(auth.login("mehmet@example.com", "p"));
    EXPECT_EQ(keys->values.value("tsm_jwt"), "old");
    EXPECT_EQ(u.username, "mehmet");
    EXPECT_EQ(u.avatarUrl, "");
    EXPECT_TRUE(pref("user").has_value());

    server->route("POST", "/login", answer(200, R"({"token":""})"));
    // The name ends at the first @, so "a@b@c" gives "a" and not "a@b". The empty token in this
    // answer is skipped like a null one.
    EXPECT_EQ(runTask(auth.login("a@b@c", "p")).username, "a");
    EXPECT_EQ(keys->values.value("tsm_jwt"), "old");
}

TEST_F(AuthServiceTest, FailedSignInAndRegistrationRaiseTheAnswersMessage)
{
    // The text comes from message, then from error if message is null or absent, then from a fixed
    // fallback for each call. An empty message is still a message and gives an empty text, and a
    // number is turned into text, so 42 reads as "42".
    struct Case {
        const char *path;
        int status;
        QByteArray body;
        QByteArray contentType;
        QString expected;
    } cases[] = {
        {"/login", 403, R"({"code":"too_many_devices","message":"Çok fazla cihaz"})", "application/json; charset=utf-8",
         "Çok fazla cihaz"},
        {"/login", 401, R"({"message":null,"error":"Hatalı şifre"})", "application/json; charset=utf-8",
         "Hatalı şifre"},
        {"/login", 401, R"({"message":""})", "application/json", ""},
        {"/login", 500, R"({})", "application/json", "Giriş hatası"},
        {"/login", 400, R"({"message":42})", "application/json", "42"},
        // No charset named: the answer is read as Latin-1.
        {"/login", 401, "{\"message\":\"Hatal\xfd \xe7\"}", "application/json", "Hatal\u00fd \u00e7"},
        {"/login", 401, "{\"message\":\"Hatal\xfd\"}", "", "Hatal\u00fd"},
        {"/register", 409, R"({"message":"Bu e-posta zaten kayıtlı"})", "application/json; charset=UTF-8",
         "Bu e-posta zaten kayıtlı"},
        {"/register", 500, R"({"detail":"x"})", "application/json", "Kayıt hatası"},
        // Registration answered 200 is a failure.
        {"/register", 200, R"({"status":"ok"})", "application/json", "Kayıt hatası"},
    };
    for (const Case &c : cases) {
        server->route("POST", c.path, answer(c.status, c.body, c.contentType));
        const QString got = messageOf([&] {
            if (QByteArray(c.path) == "/login")
                runTask(auth.login("a@b.com", "p"));
            else
                runTask(auth.registerUser("Ad", "a@b.com", "p"));
        });
        EXPECT_EQ(got, c.expected) << c.path << " " << c.body.toStdString();
    }
    // After all the failed calls neither store holds anything, so a refused answer cannot leave
    // half a session behind.
    EXPECT_FALSE(pref("user").has_value());
    EXPECT_FALSE(keys->values.contains("tsm_jwt"));
}

TEST_F(AuthServiceTest, AnswersThatAreNotJsonObjectsFailWithTheReadersError)
{
    // A body that is not JSON raises AccountAnswerError and not the fallback text, even though the
    // status already says the call failed.
    server->route("POST", "/login", answer(502, "<html>Bad gateway</html>", "text/html"));
    EXPECT_THROW(runTask(auth.login("a@b.com", "p")), AccountAnswerError);
    // Valid JSON, but an array where an object is needed.
    server->route("POST", "/login", answer(200, "[1]"));
    EXPECT_THROW(runTask(auth.login("a@b.com", "p")), AccountAnswerError);
    // Unlike null or an empty string, a token of another type is an error.
    server->route("POST", "/login", answer(200, R"({"token":5})"));
    EXPECT_THROW(runTask(auth.login("a@b.com", "p")), AccountAnswerError);
    // Bytes that are not the charset the answer names.
    server->route("POST", "/login", answer(200, "{\"token\":\"\xff\"}", "application/json; charset=utf-8"));
    // The byte 0xFF cannot occur in UTF-8. Without the charset in the header the body would be
    // read as Latin-1, where that byte is a valid character.
    EXPECT_THROW(runTask(auth.login("a@b.com", "p")), AccountAnswerError);
    // The record is stored only after the answer has been read in full, so none of these answers
    // signs anyone in.
    EXPECT_FALSE(pref("user").has_value());
}

TEST_F(AuthServiceTest, RegistrationSendsOnlyEmailAndPasswordAndStoresNoToken)
{
    // The answer offers a token, but registration does not use it; the device calls therefore have
    // nothing to send until the user logs in.
    server->route("POST", "/register", answer(201, R"({"token":"ignored"})"));
    const User u = runTask(auth.registerUser("Ayşe", "ayse@example.com", "şifre1"));
    const auto &req = server->requests().last();
    // The user name is not part of the request; it goes only into the local record.
    EXPECT_EQ(req.body, QByteArray(R"({"email":"ayse@example.com","password":"şifre1"})"));
    EXPECT_FALSE(req.hasHeader("Authorization"));
    EXPECT_EQ(u.username, "Ayşe");
    EXPECT_EQ(u.avatarUrl, "");
    // Reading the stored text back gives an equal user, so no field is lost on the way to the
    // preferences.
    EXPECT_EQ(User::fromJson(Json::parse(pref("user")->toStdString())), u);
    EXPECT_TRUE(keys->log.isEmpty());
}

TEST_F(AuthServiceTest, LogoutWithTokenSignsOutAtTheBackendThenDeletesTokenAndRecord)
{
    keys->values["tsm_jwt"] = "jwt-1";
    runTask(prefs().setString("user", kStoredUser));
    // The backend refuses the sign-out, yet the local one still has to finish without an
    // exception.
    server->route("POST", "/logout", answer(500, "{}"));
    runTask(auth.logout());
    ASSERT_EQ(server->requests().size(), 1);
    const auto &req = server->requests().first();
    EXPECT_EQ(req.body, "{}");
    EXPECT_EQ(req.header("Authorization"), "Bearer jwt-1");
    EXPECT_EQ(req.header("X-API-KEY"), AppConfig::apiKey().toUtf8());
    // The token must be read before it is removed, because the backend call needs it for its
    // Authorization header.
    EXPECT_EQ(keys->log, (QStringList {"read tsm_jwt", "remove tsm_jwt"}));
    EXPECT_FALSE(pref("user").has_value());
}

TEST_F(AuthServiceTest, LogoutWithoutTokenSendsNothingAndIgnoresAFailingBackend)
{
    runTask(prefs().setString("user", kStoredUser));
    runTask(auth.logout());
    // Without a token there is no session to end at the backend, so only the local record is
    // removed.
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_FALSE(pref("user").has_value());

    // A connection dropped before any answer is ignored as well.
    keys->values["tsm_jwt"] = "jwt-1";
    runTask(prefs().setString("user", kStoredUser));
    HttpsTestServer::Response dropped;
    dropped.drop = HttpsTestServer::Drop::BeforeResponse;
    server->route("POST", "/logout", dropped);
    EXPECT_NO_THROW(runTask(auth.logout()));
    EXPECT_FALSE(keys->values.contains("tsm_jwt"));
    EXPECT_FALSE(pref("user").has_value());
}

TEST_F(AuthServiceTest, LogoutAbandonsASlowBackendAfterFiveSecondsAndStillSignsOut)
{
    // A token is needed here, or logout would skip the backend and there would be no wait to
    // measure.
    keys->values["tsm_jwt"] = "jwt-1";
    runTask(prefs().setString("user", kStoredUser));
    HttpsTestServer::Response slow = answer(200, "{}");
    slow.delayMs = 8000;
    server->route("POST", "/logout", slow);
    env.scaleTime(0.2); // the 5 s limit runs as 1 s; the backend still answers only after 8 s
    QElapsedTimer timer;
    timer.start();
    runTask(auth.logout());
    const qint64 elapsed = timer.elapsed();
    // The scaled limit is 1000 ms, and 5 % less is 950.
    EXPECT_GE(elapsed, 950);                 // a coarse timer may fire up to 5 % early
    EXPECT_LT(elapsed, 4000);                // well before the answer
    EXPECT_EQ(server->requests().size(), 1); // abandoned, not retried
    EXPECT_FALSE(keys->values.contains("tsm_jwt"));
    EXPECT_FALSE(pref("user").has_value());
}

TEST_F(AuthServiceTest, LogoutAttemptsBothRemovalsAndReportsTheFirstFailure)
{
    // A failing key store must not leave the record behind: the next start would sign in again.
    keys->values["tsm_jwt"] = "";
    runTask(prefs().setString("user", kStoredUser));
    // The token is empty, so logout makes no backend call and only the two removals are tested.
    // This failure stays in force until clearFailures, which is why the second logout below throws
    // as well.
    keys->failOn(FakeSecureStore::Op::Remove, "tsm_jwt");
    // Now both removals fail. The key store is tried first, so its error is the one reported.
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (std::string(op) == "remove")
            throw PreferencesError("prefs down");
    });
    EXPECT_THROW(runTask(auth.logout()), SecureStoreError);
    PreferencesStore::setFaultHook({});
    // The hook blocked the removal, so the record is still there for the next round.
    EXPECT_TRUE(pref("user").has_value());

    // Only the key store fails this time: the error still reaches the caller, but the record is
    // gone.
    EXPECT_THROW(runTask(auth.logout()), SecureStoreError);
    EXPECT_FALSE(pref("user").has_value());

    keys->clearFailures();
    runTask(prefs().setString("user", kStoredUser));
    // The opposite case: the key store works and the preferences fail, so the token is removed and
    // the PreferencesError is reported.
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        if (std::string(op) == "remove")
            throw PreferencesError("prefs down");
    });
    keys->values["tsm_jwt"] = "";
    EXPECT_THROW(runTask(auth.logout()), PreferencesError);
    EXPECT_FALSE(keys->values.contains("tsm_jwt"));
    PreferencesStore::setFaultHook({});

    // An unreadable key store: no backend call, but both removals are still attempted.
    keys->values["tsm_jwt"] = "jwt-1";
    // Only reading fails here, so the token cannot be sent but can still be removed.
    keys->failOn(FakeSecureStore::Op::Read);
    EXPECT_THROW(runTask(auth.logout()), SecureStoreError);
    // This holds for the whole test: the earlier rounds had an empty token, and this one could not
    // read its own.
    EXPECT_TRUE(server->requests().isEmpty());
    EXPECT_FALSE(keys->values.contains("tsm_jwt"));
    EXPECT_FALSE(pref("user").has_value());
}

TEST_F(AuthServiceTest, PasswordResetNormalisesItsInputAndNeedsStatusSuccess)
{
    server->route("POST", "/auth/forgot-password", answer(200, R"({"status":"success"})"));
    server->route("POST", "/auth/reset-password", answer(200, R"({"status":"success","message":"ok"})"));
    runTask(auth.requestPasswordReset("  Ayse@Example.COM "));
    // The address is trimmed and lower-cased and the code is trimmed, but the new password keeps
    // its spaces because they may belong to it.
    runTask(auth.resetPasswordWithCode(" AYSE@example.com", " 123456 ", " yeni Şifre "));
    ASSERT_EQ(server->requests().size(), 2);
    EXPECT_EQ(server->requests()[0].body, R"({"email":"ayse@example.com"})");
    EXPECT_EQ(server->requests()[1].body,
              QByteArray(R"({"email":"ayse@example.com","code":"123456","new_password":" yeni Şifre "})"));
    // Both calls are made by someone who cannot sign in, so neither carries a token.
    for (const auto &req : server->requests()) {
        EXPECT_FALSE(req.hasHeader("Authorization"));
        EXPECT_EQ(req.header("Content-Type"), "application/json; charset=utf-8");
    }
    // 200 with another status and no message: the any-other-status text with 200.
    server->route("POST", "/auth/forgot-password", answer(200, R"({"status":"queued"})"));
    // HTTP 200 alone is not enough: the status field must be "success", and "queued" is treated as
    // a failure.
    EXPECT_EQ(messageOf([&] { runTask(auth.requestPasswordReset("a@b.com")); }), "İstek başarısız (HTTP 200)");
}

TEST_F(AuthServiceTest, FailedResetAnswersFollowTheMessageRulesInOrder)
{
    // Ends each text that names an error id, whether the id follows the answer's own message or
    // the general server text.
    const QString suffix = QStringLiteral(" — sunucu loglarında bu kodu arayın");
    // The numbered groups follow the order in which an answer is examined, and the first rule that
    // fits decides the text. For example, a 404 with the body "{}" has no message, no id and no
    // HTML, so it falls through to the text for its status. An error_id may be a number, so 7
    // appears as "7".
    struct Case {
        int status;
        QByteArray body;
        QByteArray contentType;
        QString expected;
    } cases[] = {
        // 1: message (untrimmed) with a trimmed id, or alone.
        {400, R"({"message":" Kod geçersiz ","error_id":" ab12cd "})", "application/json; charset=utf-8",
         " Kod geçersiz  (Hata kodu: ab12cd" + suffix + ")"},
        {400, R"({"message":"Kod geçersiz"})", "application/json; charset=utf-8", "Kod geçersiz"},
        {400, R"({"error":"Süresi doldu","error_id":7})", "application/json; charset=utf-8",
         "Süresi doldu (Hata kodu: 7" + suffix + ")"},
        // A blank message with an id gives the status form; it does not fall through to error.
        {500, R"({"message":"  ","error":"hidden","error_id":" 7f3a "})", "application/json",
         "Sunucu hatası (HTTP 500). Hata kodu: 7f3a" + suffix + "."},
        {429, R"({"message":" ","error":"hidden"})", "application/json",
         "Çok fazla deneme yapıldı. Lütfen bir süre sonra tekrar deneyin."},
        // 2: the id scraped from a body that is not a JSON object.
        {502, R"(oops {"error_id" :  "DEADBEEF01"} )", "text/plain",
         "Sunucu hatası (HTTP 502). Hata kodu: DEADBEEF01" + suffix + "."},
        {502, R"(["error_id":"abc"])", "text/plain", "İstek başarısız (HTTP 502)"},
        // 3: an empty body.
        {502, "  \n", "", "Sunucudan gövde gelmedi (HTTP 502). API çalışıyor mu, nginx/proxy doğru mu?"},
        // 4: an HTML page wins over the status text.
        {404, "\n <!DOCTYPE html><p>Not found</p>", "text/html",
         "Sunucu HTML döndü (HTTP 404). API yolu veya sunucudaki api_server güncellemesi gerekli olabilir."},
        {200, "<HTML>", "text/html",
         "Sunucu HTML döndü (HTTP 200). API yolu veya sunucudaki api_server güncellemesi gerekli olabilir."},
        // 5: by status.
        {401, "x", "text/plain", "Yetkisiz erişim. Uygulama ve sunucu API / imza anahtarları eşleşmiyor olabilir."},
        {404, "{}", "application/json", "Şifre sıfırlama adresi bulunamadı. Sunucu güncel mi?"},
        {500, "null", "application/json",
         "Sunucu hatası (HTTP 500). Sunucuda journalctl / docker logs / terminal çıktısında traceback arayın; "
         "api_server güncel mi?"},
        {503, "busy", "text/plain", "E-posta gönderilemedi. Sunucuda SMTP (MAIL_*) ortam değişkenleri ayarlı olmalı."},
        {418, "teapot", "text/plain", "İstek başarısız (HTTP 418)"},
        // Read as Latin-1 when no charset is named.
        {400,
         "{\"message\":\"Ge\xe7"
         "ersiz\"}",
         "application/json", "Ge\u00e7ersiz"},
    };
    // The call stays the same and only the answer changes, so a difference in the text can come
    // only from status, body or content type.
    for (const Case &c : cases) {
        server->route("POST", "/auth/reset-password", answer(c.status, c.body, c.contentType));
        EXPECT_EQ(messageOf([&] { runTask(auth.resetPasswordWithCode("a@b.com", "1", "p")); }), c.expected)
            << c.status << " " << c.body.toStdString();
    }
}

TEST_F(AuthServiceTest, DeviceCallsWithoutATokenSendNothing)
{
    EXPECT_TRUE(runTask(auth.getDevices()).isEmpty());
    EXPECT_FALSE(runTask(auth.revokeDevice("d1")));
    // An empty token counts as no token, so the call returns false without a request.
    keys->values["tsm_jwt"] = "";
    EXPECT_FALSE(runTask(auth.revokeAllOtherDevices()));
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(AuthServiceTest, DevicesAreListedAsSentAndRevokedWithTheBearerToken)
{
    keys->values["tsm_jwt"] = "jwt-1";
    // The fields are deliberately not in alphabetical order, and two of them are unknown to the
    // service. The dump below shows that order, unknown fields and null values all survive.
    server->route(
        "GET", "/me/devices",
        answer(
            200,
            R"({"devices":[{"device_id":"d1","device_name":"windows","current":true,"z":1,"a":null},{"device_id":"d2"}]})"));
    const QList<Json> devices = runTask(auth.getDevices());
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0].dump(), R"({"device_id":"d1","device_name":"windows","current":true,"z":1,"a":null})");
    const auto &get = server->requests().last();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("Authorization"), "Bearer jwt-1");
    // The GET has no body, and its Content-Type names no charset, unlike that of the login and
    // reset requests.
    EXPECT_EQ(get.header("Content-Type"), "application/json");
    EXPECT_TRUE(get.body.isEmpty());

    // A devices field of another type, or none at all, gives an empty list and not an exception.
    for (const QByteArray &body : {QByteArray(R"({"devices":{}})"), QByteArray(R"({})")}) {
        server->route("GET", "/me/devices", answer(200, body));
        EXPECT_TRUE(runTask(auth.getDevices()).isEmpty());
    }
    // The body lists a device, but the status is 401, so the list is ignored.
    server->route("GET", "/me/devices", answer(401, R"({"devices":[{"device_id":"d1"}]})"));
    EXPECT_TRUE(runTask(auth.getDevices()).isEmpty());

    server->route("POST", "/me/devices/revoke", answer(200, "{}"));
    EXPECT_TRUE(runTask(auth.revokeDevice("d2")));
    EXPECT_EQ(server->requests().last().body, R"({"device_id":"d2"})");
    EXPECT_EQ(server->requests().last().header("Authorization"), "Bearer jwt-1");
    EXPECT_TRUE(runTask(auth.revokeAllOtherDevices()));
    // One route serves both kinds of revocation; the body tells them apart, with device_id for one
    // device and revoke_all_others for the rest.
    EXPECT_EQ(server->requests().last().body, R"({"revoke_all_others":true})");
    server->route("POST", "/me/devices/revoke", answer(404, R"({"message":"yok"})"));
    // A refusal is reported as false, and the answer's message is not raised.
    EXPECT_FALSE(runTask(auth.revokeDevice("d9")));
}

TEST_F(AuthServiceTest, RememberedCredentialsNeedBothValues)
{
    // The address loses its outer spaces and the tab, while the password is stored exactly as
    // given.
    runTask(auth.saveRememberedCredentials("  ayse@example.com \t", " şifre "));
    EXPECT_EQ(keys->values.value("tsm_remember_email"), "ayse@example.com");
    EXPECT_EQ(keys->values.value("tsm_remember_password"), " şifre ");
    EXPECT_EQ(runTask(auth.getRememberedCredentials()), (RememberedCredentials {"ayse@example.com", " şifre "}));

    // With one of the two values missing there is nothing to fill in, so the result is empty.
    keys->values.remove("tsm_remember_password");
    EXPECT_EQ(runTask(auth.getRememberedCredentials()), std::nullopt);
    EXPECT_TRUE(keys->values.contains("tsm_remember_email")); // a lone value stays

    // Drops the entries of the earlier calls, so the next comparison sees only the two removals.
    keys->log.clear();
    runTask(auth.clearRememberedCredentials());
    EXPECT_EQ(keys->log, (QStringList {"remove tsm_remember_email", "remove tsm_remember_password"}));
    EXPECT_TRUE(keys->values.isEmpty());

    keys->failOn(FakeSecureStore::Op::Read);
    // A store that cannot be read is an error and must not look like a store with nothing
    // remembered.
    EXPECT_THROW(runTask(auth.getRememberedCredentials()), SecureStoreError);
}

TEST_F(AuthServiceTest, CurrentUserFallsBackToTheGuestRecord)
{
    EXPECT_EQ(runTask(auth.getCurrentUser()), std::nullopt);
    // The guest's id is a number, which the reader accepts and turns into the text "7".
    runTask(prefs().setString("guest_user", R"({"id":7,"username":"Misafir","email":"","isGuest":true})"));
    auto u = runTask(auth.getCurrentUser());
    ASSERT_TRUE(u);
    EXPECT_EQ(u->id, "7");
    EXPECT_TRUE(u->isGuest);
    runTask(prefs().setString("user", kStoredUser));
    // Both records are present now, and the signed-in user takes precedence over the guest.
    EXPECT_EQ(runTask(auth.getCurrentUser())->username, "ayse");
}

// No stored value keeps anyone from signing in: a record or device id of another type or form
// reads as missing, and the write that replaces it keeps it under key_unreadable.
TEST_F(AuthServiceTest, UnreadableAccountValuesReadAsMissingAndAreKeptWhenReplaced)
{
    server->route("POST", "/login", answer(200, R"({"token":"jwt-1"})"));
    // The user and deviceId columns are raw JSON values, so a case can hold a number, an array or
    // null where the service expects a string. The later cases are strings whose content cannot be
    // used.
    const struct {
        const char *name;
        Json user;
        Json deviceId;
    } cases[] = {
        {"numbers", 5, 7},
        {"arrays", Json::array({1}), Json::array({1})},
        {"null and an object", nullptr, Json {{"id", "x"}}},
        {"texts of another form", "{", "not-a-uuid"},
        {"a record of another shape", R"({"id":"1","username":null,"email":"e"})", "[]"},
        {"a record that is an array", "[]", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the file directly because setString can store only text. It also clears the
        // values kept by the case before: the last case expects no kept device id, although
        // earlier ones produced it.
        TestEnvironment::writePreferencesFile(Json {{"user", c.user}, {"tsm_device_id", c.deviceId}});
        EXPECT_EQ(runTask(auth.getCurrentUser()), std::nullopt);
        runTask(auth.login("ayse@example.com", "p"));
        // The form in which a replaced value is kept: a string stays as it is and anything else
        // becomes its JSON text, so 5 gives "5" and null gives "null".
        const auto kept = [&](const Json &v) {
            return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
        };
        EXPECT_EQ(pref("user_unreadable"), kept(c.user));
        EXPECT_EQ(runTask(auth.getCurrentUser())->email, "ayse@example.com");
        const QString id = *pref("tsm_device_id");
        // QUuid::fromString gives a null id for text that is not a UUID, so this shows that login
        // made a proper new one; the next check shows that it was sent too.
        EXPECT_FALSE(QUuid::fromString(id).isNull()) << id.toStdString();
        EXPECT_TRUE(server->requests().last().body.contains(id.toUtf8()));
        // An empty id is simply replaced: there is nothing to keep.
        EXPECT_EQ(pref("tsm_device_id_unreadable"),
                  c.deviceId == "" ? std::nullopt : std::optional<QString>(kept(c.deviceId)));
    }

    // Sign-out keeps an unreadable record too; an unreadable record falls back to the guest one.
    TestEnvironment::writePreferencesFile(
        Json {{"user", 5}, {"guest_user", R"({"id":7,"username":"Misafir","email":""})"}});
    // The user value 5 does not read as a record, so the guest record is used as if no user were
    // stored.
    EXPECT_EQ(runTask(auth.getCurrentUser())->username, "Misafir");
    runTask(auth.logout());
    // Removing the record keeps its old value just as replacing it does, and only the "user" key
    // itself disappears.
    EXPECT_EQ(pref("user_unreadable"), "5");
    EXPECT_FALSE(prefs().containsKey("user"));
}
