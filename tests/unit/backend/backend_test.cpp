// The reference backend run as a real process: request checks, the account life cycle, the
// answer shapes the client reads, and the stand-in services.
#include "backend.h"
#include "support/backend_process.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <fstream>

using tb::Json;

namespace {

// Percent-encodes the UTF-8 bytes, so titles and names with spaces or Turkish letters can go into
// a query.
std::string encode(const std::string &s)
{
    return QUrl::toPercentEncoding(QString::fromStdString(s)).toStdString();
}

// Describes one request for send. Left at their defaults, the fields give a correctly signed GET,
// and a test changes just the part it wants to be wrong.
struct Signed {
    std::string method = "GET";
    std::string target; // path and query as sent
    std::string body;
    // Tampering knobs.
    std::optional<std::string> apiKey;     // nullopt: the right key; "" : header left out
    std::string secret;                    // empty: the right secret
    std::optional<std::string> signedPath; // the path put into the signature instead of the real one
    std::optional<std::string> signedBody;
    // Added to the current time before signing, so the signature still matches the shifted
    // timestamp and only its age can be refused.
    int64_t clockOffsetMs = 0;
    std::string nonce; // empty: a fresh one
    std::string bearer;
};

// Shares one backend process among the tests of this class. Accounts, sessions and used nonces
// therefore outlive a single test, so a test that changes an account should register its own.
class BackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        BackendProcess::Options o;
        // AccountLifeCycle counts on this number: three devices sign in and the fourth is refused.
        o.deviceLimit = 3;
        // A media folder with one small "video", so the file routes have something to serve.
        mediaDir_ = new QTemporaryDir;
        QDir(mediaDir_->path()).mkpath("videos");
        // The 36 bytes make ranges easy to check by hand: the digits take offsets 0 to 9, "a" is
        // at 10 and "u" at 30.
        std::ofstream(QDir(mediaDir_->path()).filePath("videos/sample-1.mp4").toStdString(), std::ios::binary)
            << std::string("0123456789abcdefghijklmnopqrstuvwxyz");
        o.mediaDir = mediaDir_->path();
        backend_ = new BackendProcess(o);
        ASSERT_TRUE(backend_->start()) << backend_->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        // Stopping comes before the deletes, because the process serves files out of mediaDir_
        // until it ends.
        EXPECT_EQ(backend_->stop(), 0) << "the backend should end cleanly on SIGTERM";
        delete backend_;
        delete mediaDir_;
    }

    // Builds a new TLS client for each call. It trusts the backend's own certificate file as its
    // authority and keeps verification on, so a wrong certificate makes the request fail instead
    // of passing unnoticed.
    static std::unique_ptr<httplib::SSLClient> client()
    {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", backend_->port());
        c->set_ca_cert_path(backend_->certFile().toStdString().c_str());
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(30);
        return c;
    }

    // Signs and sends one request. The signed text is timestamp, method, path and the SHA-256 of
    // the body, joined by colons, and the HMAC of it under the signing secret goes into
    // X-Signature. The knobs in Signed replace single inputs, while the target and body that are
    // really sent stay as given.
    static httplib::Result send(const Signed &r)
    {
        const auto &o = backend_->options();
        std::string ts = std::to_string(tb::nowMs() + r.clockOffsetMs);
        // The query is not signed: "/search?q=gece" signs as "/search". Without a question mark
        // find returns npos, and substr then keeps the whole target.
        std::string path = r.signedPath.value_or(r.target.substr(0, r.target.find('?')));
        // A GET has an empty body, and the digest of the empty text is signed for it.
        std::string digest = tb::sha256Hex(r.signedBody.value_or(r.body));
        std::string secret = r.secret.empty() ? o.signingSecret.toStdString() : r.secret;
        httplib::Headers h {{"X-Timestamp", ts},
                            {"X-Nonce", r.nonce.empty() ? tb::randomHex(16) : r.nonce},
                            {"X-Signature", tb::hmacSha256Hex(secret, ts + ":" + r.method + ":" + path + ":" + digest)},
                            {"User-Agent", "Tesmora/1.0 (Windows; Zavik)"}};
        // An unset apiKey means the configured key. A set but empty one leaves the header out,
        // which is a different case from sending a wrong key.
        std::string key = r.apiKey.value_or(o.apiKey.toStdString());
        if (!key.empty())
            h.emplace("X-API-KEY", key);
        if (!r.bearer.empty())
            h.emplace("Authorization", "Bearer " + r.bearer);
        auto c = client();
        // Only POST is told apart. Another method name would be signed as given but sent as a GET.
        if (r.method == "POST")
            return c->Post(r.target.c_str(), h, r.body, "application/json; charset=utf-8");
        return c->Get(r.target.c_str(), h);
    }

    static httplib::Result get(const std::string &target, const std::string &bearer = {})
    {
        Signed s;
        s.target = target;
        s.bearer = bearer;
        return send(s);
    }
    static httplib::Result post(const std::string &target, const Json &body, const std::string &bearer = {})
    {
        Signed s;
        s.method = "POST";
        s.target = target;
        // send signs and sends this same string, so the digest matches the transmitted bytes.
        s.body = body.dump();
        s.bearer = bearer;
        return send(s);
    }
    // Needs a result that holds a response. Text that is not JSON makes parse throw, which fails
    // the test.
    static Json json(const httplib::Result &r) { return Json::parse(r->body); }

    // Raw pointers, created in SetUpTestSuite and deleted in TearDownTestSuite, so the process
    // ends at a fixed point and its exit code can be checked.
    static inline BackendProcess *backend_ = nullptr;
    static inline QTemporaryDir *mediaDir_ = nullptr;
};

TEST_F(BackendTest, AcceptsSignedRequestsAndRefusesEachTamperedVariant)
{
    const std::string login
        = R"({"email":"demo@tesmora.test","password":"yanlış","device_id":"x","device_name":"windows"})";
    struct Case {
        const char *name;
        Signed request;
        int status;
    };
    // The order matters: the checks after the loop pick the signed POST as index 10 and the
    // changed body as index 11. New cases belong at the end.
    std::vector<Case> cases;
    // Starts from a valid signed GET and lets the callback alter it, so each case differs from an
    // accepted request only in what its callback sets.
    auto add = [&](const char *name, int status, auto change) {
        Signed s;
        s.target = "/search?q=gece&page=1&limit=20&type=all";
        change(s);
        cases.push_back({name, s, status});
    };
    add("signed GET with a query", 200, [](Signed &) {});
    // The right key and secret over the wrong text: with the query included, the signature no
    // longer matches the path-only form the backend computes.
    add("signature over the query too", 401, [](Signed &s) { s.signedPath = s.target; });
    add("API key missing", 401, [](Signed &s) { s.apiKey = ""; });
    add("API key wrong", 401, [](Signed &s) { s.apiKey = "wrong"; });
    add("wrong secret", 401, [](Signed &s) { s.secret = "another-secret"; });
    add("changed path", 401, [](Signed &s) { s.signedPath = "/movies"; });
    add("timestamp six minutes old", 401, [](Signed &s) { s.clockOffsetMs = -6 * 60 * 1000; });
    add("timestamp six minutes ahead", 401, [](Signed &s) { s.clockOffsetMs = 6 * 60 * 1000; });
    // Together with the six-minute cases this brackets the accepted age: four minutes pass, six
    // are refused in either direction.
    add("timestamp four minutes old", 200, [](Signed &s) { s.clockOffsetMs = -4 * 60 * 1000; });
    // 32 characters, none of them a hex digit. The nonce is not part of the signed text, so the
    // signature itself is still right.
    add("nonce not hex", 401, [](Signed &s) { s.nonce = std::string(32, 'z'); });
    // A POST with Turkish letters: the digest covers the UTF-8 bytes sent.
    add("signed POST", 401 /* wrong password, but past the checks */, [&](Signed &s) {
        s.method = "POST";
        s.target = "/login";
        s.body = login;
    });
    add("changed body", 401, [&](Signed &s) {
        s.method = "POST";
        s.target = "/login";
        s.body = login;
        // The digest is taken from this shorter body while the full login text is sent, as if the
        // body had changed after signing.
        s.signedBody = R"({"email":"demo@tesmora.test"})";
    });

    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto r = send(c.request);
        // A result without a response must not be dereferenced, so a failed connection ends the
        // test here.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        Json body = json(r);
        if (c.status == 401) {
            ASSERT_TRUE(body.contains("message"));
            EXPECT_TRUE(body["message"].is_string());
            EXPECT_NE(r->get_header_value("Content-Type").find("charset=utf-8"), std::string::npos);
        }
    }
    // The signed POST got past the checks: its refusal is about the password, not the signature.
    auto wrongPassword = send(cases[10].request);
    // Both this case and the next answer 401, so the status alone cannot tell them apart. The code
    // field shows which stage refused the request.
    EXPECT_EQ(json(wrongPassword)["code"], "invalid_credentials");
    auto tampered = send(cases[11].request);
    EXPECT_EQ(json(tampered)["code"], "invalid_signature");
    ASSERT_TRUE(json(tampered)["error_id"].is_string());
    EXPECT_EQ(json(tampered)["error_id"].get<std::string>().size(), 8u);
}

TEST_F(BackendTest, RefusesARepeatedNonceButNotTheSameRequestWithANewOne)
{
    // The nonce is fixed by hand, so both sends carry the same one. Timestamp and signature are
    // computed anew each time, which means the repeated nonce alone is enough for the refusal.
    Signed s;
    s.target = "/movies/top10";
    s.nonce = tb::randomHex(16);
    EXPECT_EQ(send(s)->status, 200);
    auto replay = send(s);
    EXPECT_EQ(replay->status, 401);
    EXPECT_EQ(json(replay)["code"], "replayed_request");
    // An empty nonce makes send draw a fresh one, and the otherwise equal request is accepted
    // again.
    s.nonce.clear();
    EXPECT_EQ(send(s)->status, 200);
}

TEST_F(BackendTest, AccountLifeCycle)
{
    // Mixed case on purpose. The address is stored in lower case, which the duplicate check and
    // the user object in the login answer both show.
    const std::string email = "Ayse.Yilmaz@Tesmora.test";
    // Registration: 201, and the same address (in any case) refused with a message.
    auto reg = post("/register", {{"email", email}, {"password", "şifre123"}});
    ASSERT_EQ(reg->status, 201) << reg->body;
    auto dup = post("/register", {{"email", "ayse.yilmaz@tesmora.test"}, {"password", "başka123"}});
    EXPECT_EQ(dup->status, 409);
    EXPECT_EQ(json(dup)["message"], "Bu e-posta adresi zaten kayıtlı.");
    // Five characters are too short for a password. The address is new, so the refusal cannot come
    // from a duplicate.
    EXPECT_EQ(post("/register", {{"email", "kisa@tesmora.test"}, {"password", "12345"}})->status, 400);

    // Signs in with the mixed-case address. The device id decides which session is created or
    // replaced, and the device name stays the same throughout.
    auto login = [&](const std::string &device, const std::string &password = "şifre123") {
        return post("/login",
                    {{"email", email}, {"password", password}, {"device_id", device}, {"device_name", "windows"}});
    };
    auto first = login("device-a");
    ASSERT_EQ(first->status, 200) << first->body;
    Json answer = json(first);
    // The conversion to std::string throws if the token is missing or is not text.
    std::string token = answer["token"];
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(answer["user"]["email"], "ayse.yilmaz@tesmora.test");
    EXPECT_TRUE(answer["user"]["name"].is_string());

    // Account routes need the bearer token.
    EXPECT_EQ(get("/me/devices")->status, 401);
    EXPECT_EQ(get("/me/devices", "0000")->status, 401);

    // Signing in again on the same device replaces its session instead of adding one.
    std::string tokenA = json(login("device-a"))["token"];
    EXPECT_EQ(get("/me/devices", token)->status, 401) << "the replaced token no longer works";
    // Devices a, b and c now fill the limit of three, since the second sign-in on device-a took no
    // extra place.
    std::string tokenB = json(login("device-b"))["token"];
    ASSERT_EQ(login("device-c")->status, 200);
    auto fourth = login("device-d");
    EXPECT_EQ(fourth->status, 403);
    EXPECT_EQ(json(fourth)["code"], "too_many_devices");
    EXPECT_TRUE(json(fourth)["message"].is_string());

    // auto copies the array out of the temporary answer, so the loop below can use it after that
    // answer is gone.
    auto devices = json(get("/me/devices", tokenA))["devices"];
    ASSERT_EQ(devices.size(), 3u);
    int current = 0;
    for (auto &d : devices) {
        EXPECT_TRUE(d["device_id"].is_string());
        EXPECT_EQ(d["device_name"], "windows");
        EXPECT_TRUE(d["created_at"].is_string());
        EXPECT_TRUE(d["is_current"].is_boolean());
        // Exactly one row may be marked as current, and it has to be the device whose token made
        // the request, here device-a.
        if (d["is_current"] == true) {
            ++current;
            EXPECT_EQ(d["device_id"], "device-a");
        }
    }
    EXPECT_EQ(current, 1);

    // Ending one other device's session; then all others.
    EXPECT_EQ(post("/me/devices/revoke", {{"device_id", "device-b"}}, tokenA)->status, 200);
    // Revoking takes effect on the token at once, not only in the device list.
    EXPECT_EQ(get("/me/devices", tokenB)->status, 401);
    // The session is already gone, so a second revoke finds nothing and answers 404.
    EXPECT_EQ(post("/me/devices/revoke", {{"device_id", "device-b"}}, tokenA)->status, 404);
    ASSERT_EQ(login("device-d")->status, 200) << "a freed place can be taken";
    // Devices a, c and d are signed in at this point. Only the caller's own session remains, which
    // the next check counts.
    EXPECT_EQ(post("/me/devices/revoke", {{"revoke_all_others", true}}, tokenA)->status, 200);
    EXPECT_EQ(json(get("/me/devices", tokenA))["devices"].size(), 1u);

    // Sign-out ends the session.
    EXPECT_EQ(post("/logout", Json::object(), tokenA)->status, 200);
    EXPECT_EQ(get("/me/devices", tokenA)->status, 401);

    // Password reset: the code goes to the log, is six digits, and works once.
    auto forgot = post("/auth/forgot-password", {{"email", "ayse.yilmaz@tesmora.test"}});
    ASSERT_EQ(forgot->status, 200);
    EXPECT_EQ(json(forgot)["status"], "success");
    // The answer to the client does not carry the code, so the test takes it from the backend's
    // log for this address.
    QString code = backend_->lastResetCode("ayse.yilmaz@tesmora.test");
    ASSERT_EQ(code.size(), 6);
    // The drawn code could be 000000 itself. Switching to 000001 in that case keeps the guess
    // wrong for every draw.
    std::string wrong = code == "000000" ? "000001" : "000000";
    auto bad = post("/auth/reset-password",
                    {{"email", "ayse.yilmaz@tesmora.test"}, {"code", wrong}, {"new_password", "yeni-şifre"}});
    EXPECT_EQ(bad->status, 400);
    EXPECT_NE(json(bad)["status"], "success");
    EXPECT_TRUE(json(bad)["message"].is_string());
    Json reset {{"email", "ayse.yilmaz@tesmora.test"}, {"code", code.toStdString()}, {"new_password", "yeni-şifre"}};
    // Succeeds after the failed attempt above, so one wrong guess does not use up the code.
    auto ok = post("/auth/reset-password", reset);
    ASSERT_EQ(ok->status, 200) << ok->body;
    EXPECT_EQ(json(ok)["status"], "success");
    EXPECT_EQ(post("/auth/reset-password", reset)->status, 400) << "a code works once";
    EXPECT_EQ(login("device-e")->status, 401) << "the old password is gone";
    // The same device with the new password succeeds, which shows that the refusal above was about
    // the password and not about the device.
    EXPECT_EQ(login("device-e", "yeni-şifre")->status, 200);
    // An unknown address gets the same answer, so the form reveals nothing.
    EXPECT_EQ(json(post("/auth/forgot-password", {{"email", "yok@tesmora.test"}}))["status"], "success");
}

TEST(BackendResetCode, ExpiresAfterItsLifetime)
{
    // Uses a process of its own, because the short lifetime would get in the way of the reset
    // steps in the shared backend.
    BackendProcess::Options o;
    o.resetCodeTtlSeconds = 1;
    BackendProcess b(o);
    ASSERT_TRUE(b.start()) << b.errorString().toStdString();
    httplib::SSLClient c("127.0.0.1", b.port());
    c.set_ca_cert_path(b.certFile().toStdString().c_str());
    c.enable_server_certificate_verification(true);
    // Signs as the fixture's send does, which a plain TEST cannot reach. The paths used here have
    // no query, so they go into the signature unchanged.
    auto post = [&](const std::string &path, const Json &body) {
        std::string ts = std::to_string(tb::nowMs());
        std::string sig
            = tb::hmacSha256Hex(o.signingSecret.toStdString(), ts + ":POST:" + path + ":" + tb::sha256Hex(body.dump()));
        httplib::Headers h {{"X-API-KEY", o.apiKey.toStdString()},
                            {"X-Timestamp", ts},
                            {"X-Nonce", tb::randomHex(16)},
                            {"X-Signature", sig}};
        return c.Post(path.c_str(), h, body.dump(), "application/json; charset=utf-8");
    };
    ASSERT_EQ(post("/auth/forgot-password", {{"email", "demo@tesmora.test"}})->status, 200);
    QString code = b.lastResetCode("demo@tesmora.test");
    ASSERT_EQ(code.size(), 6);
    // More than two seconds against a lifetime of one, so the code has expired even if times are
    // kept in whole seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The code is correct and was never used, which leaves its age as the reason for the 400.
    auto r = post("/auth/reset-password",
                  {{"email", "demo@tesmora.test"}, {"code", code.toStdString()}, {"new_password", "yeni1234"}});
    EXPECT_EQ(r->status, 400);
}

// The parts of each answer that the client reads, with their kinds.
TEST_F(BackendTest, ContentAnswersHaveTheShapesTheClientReads)
{
    // The list routes of the three types share one row shape, so a single loop checks them all.
    // "year" appears both without a value and with one, and both forms have to be accepted.
    for (const char *list : {"/movies?page=1&limit=20", "/series?page=1&limit=20", "/animes?page=1&limit=20",
                             "/movies/top10", "/series/top10", "/animes/top10",
                             "/movies/discover?page=1&limit=100&genre=T%C3%BCm%C3%BC&year&sort=created_at",
                             "/series/discover?page=1&limit=100&genre=Dram&year&sort=views",
                             "/animes/discover?page=1&limit=100&genre=T%C3%BCm%C3%BC&year=2020&sort=title"}) {
        SCOPED_TRACE(list);
        auto r = get(list);
        ASSERT_EQ(r->status, 200);
        Json rows = json(r);
        ASSERT_TRUE(rows.is_array());
        for (auto &row : rows) {
            EXPECT_TRUE(row["id"].is_number_integer());
            EXPECT_TRUE(row["title"].is_string());
            EXPECT_TRUE(row["description"].is_string());
            EXPECT_EQ(row["poster_url"].get<std::string>().rfind("https://", 0), 0u);
            EXPECT_TRUE(row["rating"].is_number());
            EXPECT_TRUE(row["genres"].is_array());
            EXPECT_TRUE(row["release_date"].is_string());
            EXPECT_TRUE(row["isTopTen"].is_boolean());
            EXPECT_TRUE(row["isNewRelease"].is_boolean());
            EXPECT_TRUE(row["hasNewEpisodes"].is_boolean());
            EXPECT_TRUE(row["tmdb_id"].is_number_integer());
        }
    }
    auto movies = json(get("/movies?page=1&limit=20"));
    EXPECT_EQ(movies.size(), 20u);
    // A full first page of 20 and 5 rows here mean the catalogue holds 25 movies. Changing that
    // number breaks this check.
    EXPECT_EQ(json(get("/movies?page=2&limit=20")).size(), 5u);
    EXPECT_EQ(json(get("/movies/top10")).size(), 10u);
    EXPECT_GE(json(get("/movies?page=1&limit=100")).size() + json(get("/series?page=1&limit=100")).size()
                  + json(get("/animes?page=1&limit=100")).size(),
              60u);
    auto dram = json(get("/series/discover?page=1&limit=100&genre=Dram&year&sort=views"));
    ASSERT_FALSE(dram.empty());
    // Compares neighbours, starting at the second row. Views must not rise from one row to the
    // next, and equal counts are fine.
    for (size_t i = 1; i < dram.size(); ++i)
        EXPECT_GE(dram[i - 1]["views"], dram[i]["views"]);

    // Genres: objects with a text name.
    for (const char *g : {"/genres/movies", "/genres/series", "/genres/animes"}) {
        Json genres = json(get(g));
        ASSERT_FALSE(genres.empty());
        for (auto &x : genres)
            EXPECT_TRUE(x["name"].is_string());
    }

    // Details: a movie's playback rows; a series' seasons, episodes and their video links.
    int64_t movieId = movies[0]["id"];
    Json movie = json(get("/movies/" + std::to_string(movieId)));
    ASSERT_TRUE(movie["videos"].is_array());
    // The id exists, but as a movie. The series route must look at the type as well and not return
    // the movie.
    EXPECT_EQ(get("/series/" + std::to_string(movieId))->status, 404) << "an id of another type";
    // The id comes from the list rather than being fixed, so the test does not depend on how the
    // catalogue numbers its entries.
    int64_t seriesId = json(get("/series?page=1&limit=1"))[0]["id"];
    Json series = json(get("/series/" + std::to_string(seriesId)));
    ASSERT_TRUE(series["seasons"].is_array());
    ASSERT_GE(series["seasons"].size(), 2u);
    for (auto &season : series["seasons"]) {
        EXPECT_TRUE(season["season_number"].is_number_integer());
        ASSERT_FALSE(season["episodes"].empty());
        for (auto &e : season["episodes"]) {
            // The same number is given under both keys and the two must agree.
            EXPECT_EQ(e["id"], e["episode_id"]);
            EXPECT_TRUE(e["episode_number"].is_number_integer());
            EXPECT_TRUE(e["name"].is_string());
            EXPECT_TRUE(e["still_path"].is_string());
            ASSERT_FALSE(e["videos"].empty());
            EXPECT_EQ(e["videos"][0]["link"].get<std::string>().rfind("https://", 0), 0u);
        }
    }
    int64_t animeId = json(get("/animes?page=1&limit=1"))[0]["id"];
    Json anime = json(get("/animes/" + std::to_string(animeId)));
    // Anime video rows carry a key of their own for the episode they belong to, so the shared
    // episode checks above do not cover them.
    EXPECT_TRUE(anime["seasons"][0]["episodes"][0]["videos"][0].contains("anime_episode_id"));

    // New-episode rows, newest first, with the keys of their reader.
    Json latest = json(get("/series/latest-episodes?page=1&limit=20"));
    ASSERT_EQ(latest.size(), 20u);
    for (size_t i = 0; i < latest.size(); ++i) {
        auto &row = latest[i];
        EXPECT_TRUE(row["series_id"].is_number_integer());
        EXPECT_TRUE(row["series_name"].is_string());
        EXPECT_TRUE(row["season_number"].is_number_integer());
        EXPECT_TRUE(row["episode_number"].is_number_integer());
        EXPECT_TRUE(row["video_updated_at"].is_string());
        // The first row has no predecessor. The stamps are JSON strings, so they are compared as
        // text, and equal ones pass.
        if (i) {
            EXPECT_GE(latest[i - 1]["video_updated_at"], row["video_updated_at"]);
        }
    }
    Json animeRows = json(get("/animes/latest-episodes?page=1&limit=20"));
    ASSERT_FALSE(animeRows.empty());
    // Anime rows name their parent anime_id and anime_name where series rows use series_id and
    // series_name.
    EXPECT_TRUE(animeRows[0]["anime_id"].is_number_integer());
    EXPECT_TRUE(animeRows[0]["anime_name"].is_string());
    EXPECT_EQ(json(get("/latest-episodes?page=1&limit=20")).size(), 20u);

    // Filmography of a backend cast row.
    int64_t castId = movie["casts"][0]["id"];
    // The cast id comes from the movie's details, which ties the two answers together. An id
    // without a filmography has to give 404, as the last check shows.
    Json film = json(get("/filmography?cast_id=" + std::to_string(castId)));
    EXPECT_EQ(film["status"], "success");
    for (const char *k : {"movies", "series", "animes"})
        EXPECT_TRUE(film[k].is_array());
    EXPECT_EQ(get("/filmography?cast_id=1")->status, 404);
}

TEST_F(BackendTest, SearchSuggestionsAndPopularSearches)
{
    // "çiçek"-style folding: a query without Turkish letters finds titles with them.
    auto r = get("/search?q=kilic&page=1&limit=20&type=all");
    ASSERT_EQ(r->status, 200);
    EXPECT_NE(r->get_header_value("Content-Type").find("charset=utf-8"), std::string::npos);
    Json s = json(r);
    // The query "kilic" must match "Kılıç", so both the dotless ı and the ç have to be folded
    // before comparing.
    ASSERT_TRUE(s["results"]["animes"].is_array());
    ASSERT_FALSE(s["results"]["animes"].empty());
    Json hit = s["results"]["animes"][0];
    // Search rows use other keys than the lists: name, poster_path and vote_average instead of
    // title, poster_url and rating.
    EXPECT_EQ(hit["type"], "anime");
    EXPECT_EQ(hit["name"], "Kılıç Ustası Ren");
    EXPECT_EQ(hit["poster_path"].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_TRUE(hit["vote_average"].is_number());
    EXPECT_TRUE(s["has_more"].is_boolean());

    // Paging over the three groups together.
    Json page1 = json(get("/search?q=a&page=1&limit=20&type=all"));
    EXPECT_TRUE(page1["has_more"].get<bool>());
    size_t n = 0;
    for (const char *k : {"movies", "series", "animes"})
        n += page1["results"][k].size();
    // The limit covers the three groups together. Applied to each group it could give up to 60
    // rows.
    EXPECT_EQ(n, 20u);

    Json sugg = json(get("/search/suggestions?q=gece&limit=10"));
    ASSERT_FALSE(sugg["suggestions"].empty());
    EXPECT_TRUE(sugg["suggestions"][0]["name"].is_string());
    EXPECT_TRUE(sugg["suggestions"][0]["type"].is_string());

    Json pop = json(get("/search/popular"));
    ASSERT_FALSE(pop["popular_searches"].empty());
    for (auto &p : pop["popular_searches"]) {
        EXPECT_TRUE(p["search_term"].is_string());
        EXPECT_TRUE(p["type"].is_string());
    }
}

TEST_F(BackendTest, StandInServices)
{
    // These routes are called on a bare client without key, timestamp, nonce or signature headers,
    // so they must answer outside the signature checks.
    auto c = client();
    const std::string key = backend_->options().tmdbApiKey.toStdString();
    // TMDB: the key is required; videos, credits and searches answer from the catalogue.
    Json movie = json(get("/movies?page=1&limit=1"))[0];
    std::string tmdbId = std::to_string(movie["tmdb_id"].get<int64_t>());
    // The id is valid and only the api_key parameter is missing, so the 401 is about the key.
    EXPECT_EQ(c->Get(("/3/movie/" + tmdbId + "/videos").c_str())->status, 401);
    auto videos = c->Get(("/3/movie/" + tmdbId + "/videos?api_key=" + key + "&language=en-US").c_str());
    ASSERT_EQ(videos->status, 200);
    bool trailer = false;
    // Copied into a variable first, because looping directly over a member of a temporary would
    // leave the loop with a destroyed object before C++23.
    Json videoRows = json(videos)["results"];
    for (auto &v : videoRows)
        trailer |= v["site"] == "YouTube" && v["type"] == "Trailer" && v["key"].is_string();
    EXPECT_TRUE(trailer);
    Json credits = json(c->Get(("/3/movie/" + tmdbId + "/credits?api_key=" + key).c_str()));
    ASSERT_FALSE(credits["cast"].empty());
    EXPECT_EQ(credits["cast"][0]["id"], movie["casts"][0]["id"]) << "TMDB person ids are the backend's cast ids";
    // The key is right and the id exists, but only as a movie, so the TV route has to answer 404.
    EXPECT_EQ(c->Get(("/3/tv/" + tmdbId + "/videos?api_key=" + key).c_str())->status, 404) << "a movie id is no TV id";
    // The title has to be encoded, since spaces or Turkish letters are not allowed in a request
    // target as they are.
    Json found = json(c->Get(("/3/search/movie?api_key=" + key + "&query=" + encode(movie["title"].get<std::string>())
                              + "&include_adult=false&language=en-US&region=US&page=1")
                                 .c_str()));
    ASSERT_FALSE(found["results"].empty());
    // Searching for the exact title must put that movie first, not merely somewhere in the
    // results.
    EXPECT_EQ(found["results"][0]["id"], movie["tmdb_id"]);
    int64_t person = movie["casts"][0]["id"];
    Json personCredits
        = json(c->Get(("/3/person/" + std::to_string(person) + "/movie_credits?api_key=" + key).c_str()));
    ASSERT_FALSE(personCredits["cast"].empty());
    EXPECT_TRUE(personCredits["cast"][0]["title"].is_string());
    Json people = json(
        c->Get(("/3/search/person?api_key=" + key + "&query=" + encode(movie["casts"][0]["name"].get<std::string>()))
                   .c_str()));
    ASSERT_FALSE(people["results"].empty());
    EXPECT_EQ(people["results"][0]["id"], person);

    // Update source: a plain-text version file.
    auto version = c->Get("/updates/version.txt");
    ASSERT_EQ(version->status, 200);
    EXPECT_EQ(version->body, "1.0.0\n");
    // The installer of the version announced above exists, while one with another number gives
    // 404.
    EXPECT_EQ(c->Get("/updates/TesmoraSetup-1.0.0.exe")->status, 200);
    EXPECT_EQ(c->Get("/updates/TesmoraSetup-9.9.9.exe")->status, 404);

    // File host: the share page links the file, which is served with byte ranges.
    auto page = c->Get("/share/sample-1.mp4");
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("id=\"downloadButton\""), std::string::npos);
    // The link is absolute and contains the port, so the page must be built with the address this
    // process really listens on.
    EXPECT_NE(page->body.find(backend_->baseUrl().toStdString() + "/download/sample-1.mp4"), std::string::npos);
    // Both ends of a byte range are included: 10 to 15 is six bytes, "abcdef" in the sample file.
    auto part = c->Get("/download/sample-1.mp4", httplib::Headers {{"Range", "bytes=10-15"}});
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "abcdef");
    // An open range runs to the end of the file: 36 bytes from offset 30 leave the six bytes
    // "uvwxyz".
    auto media = c->Get("/media/videos/sample-1.mp4", httplib::Headers {{"Range", "bytes=30-"}});
    EXPECT_EQ(media->status, 206);
    EXPECT_EQ(media->body, "uvwxyz");
    // The path climbs out of the media folder. Any status except 200 is accepted, as long as the
    // settings file is not served.
    EXPECT_NE(c->Get("/media/../backend.json")->status, 200);
}

// Media are generated once into a folder shared by the tests (the first run takes a while).
TEST(BackendMedia, GeneratedPicturesAndVideosAreServed)
{
    BackendProcess::Options o;
    o.generateMedia = true;
    BackendProcess b(o);
    ASSERT_TRUE(b.start(480000)) << b.errorString().toStdString();
    httplib::SSLClient c("127.0.0.1", b.port());
    c.set_ca_cert_path(b.certFile().toStdString().c_str());
    c.enable_server_certificate_verification(true);
    // Signs the path without its query, together with the digest of an empty body. Extra headers
    // such as Range are added afterwards, as they are not part of the signature.
    auto get = [&](const std::string &target, httplib::Headers extra = {}) {
        std::string path = target.substr(0, target.find('?'));
        std::string ts = std::to_string(tb::nowMs());
        httplib::Headers h {{"X-API-KEY", o.apiKey.toStdString()},
                            {"X-Timestamp", ts},
                            {"X-Nonce", tb::randomHex(16)},
                            {"X-Signature", tb::hmacSha256Hex(o.signingSecret.toStdString(),
                                                              ts + ":GET:" + path + ":" + tb::sha256Hex(""))}};
        h.insert(extra.begin(), extra.end());
        return c.Get(target.c_str(), h);
    };
    // Turns an absolute link from an answer into a target for the client above, by cutting off the
    // backend's base address. The check also catches a link that points to another host or port.
    auto local = [&](const std::string &url) {
        std::string base = b.baseUrl().toStdString();
        EXPECT_EQ(url.rfind(base, 0), 0u) << url;
        return url.substr(base.size());
    };

    // Every picture a row names is there.
    for (const char *list : {"/movies?page=1&limit=100", "/series?page=1&limit=100", "/animes?page=1&limit=100"}) {
        for (auto &row : Json::parse(get(list)->body)) {
            for (const char *key : {"poster_url", "backdrop_url"}) {
                auto r = get(local(row[key]));
                ASSERT_EQ(r->status, 200) << row[key];
                EXPECT_EQ(r->get_header_value("Content-Type"), "image/jpeg");
            }
            for (auto &person : row["casts"]) {
                if (person["profile_path"].is_string()) { // rows without a cast id come without a picture
                    // profile_path is only the last part of the address, as with TMDB, and the
                    // caller puts the size folder in front. The other picture fields hold full
                    // links.
                    EXPECT_EQ(get("/t/p/w200" + person["profile_path"].get<std::string>())->status, 200);
                }
            }
        }
    }
    int64_t seriesId = Json::parse(get("/series?page=1&limit=1")->body)[0]["id"];
    Json episode = Json::parse(get("/series/" + std::to_string(seriesId))->body)["seasons"][0]["episodes"][0];
    EXPECT_EQ(get(local(episode["still_path"]))->status, 200);

    // A video: two audio tracks and one subtitle track with language tags, 10 to 60 s long,
    // served in byte ranges.
    std::string link = episode["videos"][0]["link"];
    // Offsets 0 to 1023 inclusive make 1024 bytes, so a file served whole would fail both checks.
    auto head = get(local(link), {{"Range", "bytes=0-1023"}});
    EXPECT_EQ(head->status, 206);
    EXPECT_EQ(head->body.size(), 1024u);
    QProcess probe;
    // ffprobe reads the generated file on disk instead of the served one. The file name is what
    // follows the last slash of the link, so both must use the same name.
    QString file = QStringLiteral(TESMORA_BINARY_DIR "/testmedia/backend/videos/")
                   + QString::fromStdString(link.substr(link.rfind('/') + 1));
    probe.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type:stream_tags=language", "-show_entries",
                            "format=duration", "-of", "json", file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    Json info = Json::parse(probe.readAllStandardOutput().toStdString());
    // Filled in stream order. The comparison below therefore also fixes the order of the tracks:
    // video, two audio tracks, then the subtitle.
    std::vector<std::string> kinds, languages;
    for (auto &st : info["streams"]) {
        kinds.push_back(st["codec_type"]);
        // The video stream is left out because no language tag is expected on it.
        if (st["codec_type"] != "video")
            languages.push_back(st["tags"]["language"]);
    }
    EXPECT_EQ(kinds, (std::vector<std::string> {"video", "audio", "audio", "subtitle"}));
    EXPECT_EQ(languages, (std::vector<std::string> {"tur", "eng", "tur"}));
    // ffprobe writes the duration as a JSON string, hence the conversion from text.
    double seconds = std::stod(info["format"]["duration"].get<std::string>());
    EXPECT_GE(seconds, 10.0);
    EXPECT_LE(seconds, 60.0);
    EXPECT_EQ(b.stop(), 0);
}

// A backend that cannot start says why and ends with an error instead of listening.
TEST(BackendStart, RefusesUnusableSettings)
{
    // A working backend serves two purposes here: it lends its certificate and key to the
    // configurations below, and its port is the occupied one.
    BackendProcess running;
    ASSERT_TRUE(running.start()) << running.errorString().toStdString();
    QTemporaryDir dir;
    struct Case {
        const char *name;
        Json config;
        const char *reason;
    };
    // A complete configuration from which each case changes one setting, so the refusal can only
    // be about that setting. Port 0 lets the system choose a free one.
    Json base {{"listen", "127.0.0.1:0"},
               {"data_dir", dir.filePath("data").toStdString()},
               {"cert_file", running.certFile().toStdString()},
               {"key_file", (QFileInfo(running.certFile()).path() + "/key.pem").toStdString()},
               {"api_key", "k"},
               {"signing_secret", "s"},
               {"generate_media", false}};
    std::vector<Case> cases;
    Json noKey = base;
    noKey.erase("api_key");
    cases.push_back({"missing api_key", noKey, "api_key"});
    Json busy = base;
    // The port is held by the running backend, so binding to it must fail.
    busy["listen"] = "127.0.0.1:" + std::to_string(running.port());
    cases.push_back({"port in use", busy, "cannot listen"});
    Json noCert = base;
    noCert["cert_file"] = dir.filePath("none.pem").toStdString();
    cases.push_back({"missing certificate", noCert, "certificate"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString file = dir.filePath("config.json");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the process reads it. Each round overwrites the same file.
        std::ofstream(file.toStdString()) << c.config.dump();
        QProcess p;
        // The reason may be printed on either output channel, and merging them lets one search
        // cover both.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(BackendProcess::executable(), {"--config", file});
        // A backend that accepted the settings would keep serving, so this wait would run out and
        // the test would fail here.
        ASSERT_TRUE(p.waitForFinished(60000));
        QString out = QString::fromUtf8(p.readAll());
        EXPECT_NE(p.exitCode(), 0);
        EXPECT_FALSE(out.contains("listening on")) << out.toStdString();
        // The message has to name the cause. An exit code other than zero alone would also fit a
        // crash.
        EXPECT_TRUE(out.contains(c.reason)) << out.toStdString();
    }
}

} // namespace
