// Hostile JSON through every reader of outside text: a document of about 1 MB nested 200,000
// levels with a member after the deep one ends as an ordinary read failure, never a crash.
#include "providers/content_provider.h"
#include "services/catalogue/watch_history_service.h"
#include "services/core/api_service.h"
#include "services/core/auth_service.h"
#include "utils/errors.h"
#include "utils/json_parse.h"

#include "unit/accounts/accounts_fixture.h"
#include "unit/tmdb/tmdb_test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

// Arrays and objects by turns, 200,000 levels, then a sibling member; just over 1 MiB in all.
QByteArray deepDocument(bool inArray, int levels = 200000)
{
    // Even levels open with one character and odd levels with five, so 200,000 levels give 600,000
    // opening characters.
    std::string open, close;
    for (int i = 0; i < levels; ++i)
        open += i % 2 ? "{\"k\":" : "[";
    // Closers run from the innermost level outwards. With 200,000 levels the innermost is 199,999,
    // an odd one, so a brace comes first.
    for (int i = levels - 1; i >= 0; --i)
        close += i % 2 ? '}' : ']';
    const std::string deep = open + "1" + close;
    // The deep part is 600,000 + 1 + 200,000 = 800,001 characters, so 248,575 more bring it to
    // 1,048,576. The comparison keeps the unsigned subtraction from wrapping round when the deep
    // part is already longer.
    const std::string pad(deep.size() < (1u << 20) ? (1u << 20) - deep.size() : 0, 'x');
    // The padding sits in a sibling after the deep value and the text is well formed to its end,
    // so depth is the one ground a reader has for refusing it.
    const std::string doc
        = inArray ? "[" + deep + ",{\"title\":\"" + pad + "\"}]" : "{\"a\":" + deep + ",\"b\":\"" + pad + "\"}";
    return QByteArray::fromStdString(doc);
}

// The innermost array is empty, so the result is exactly that many levels deep: nested(2) is [[]].
std::string nested(int levels)
{
    return std::string(size_t(levels), '[') + std::string(size_t(levels), ']');
}

// TEST_F takes its suite name from a fixture class, so these empty subclasses give the tests their
// own suites while keeping the servers and helpers of the base fixtures.
class HostileJsonTest : public AccountsTest {};
class HostileTmdbTest : public TmdbTest {};

} // namespace

// parseJson refuses by throwing and parseJsonOrDiscarded by returning a discarded value; both must
// stop at the same depth.
TEST(JsonParse, RefusesNestingPastTheLimitAsAParseError)
{
    for (bool inArray : {false, true}) {
        const QByteArray doc = deepDocument(inArray);
        ASSERT_GE(doc.size(), 1 << 20);
        EXPECT_THROW(parseJson(doc.constBegin(), doc.constEnd()), Json::parse_error);
        EXPECT_TRUE(parseJsonOrDiscarded(doc.constBegin(), doc.constEnd()).is_discarded());
    }
    // The limit itself is still accepted and one level more is refused. The size of 1 is the outer
    // array's single element.
    EXPECT_EQ(parseJson(nested(int(kMaxJsonDepth))).size(), 1u);
    EXPECT_THROW(parseJson(nested(int(kMaxJsonDepth) + 1)), Json::parse_error);
    EXPECT_TRUE(parseJsonOrDiscarded(nested(int(kMaxJsonDepth) + 1)).is_discarded());
    // Brackets inside strings are text, escaped quotes included.
    const std::string inString = "{\"a\":\"\\\"" + std::string(5000, '[') + "\",\"b\":[1]}";
    // The string value starts with an escaped quote. A depth count that took it for the closing
    // quote would see the 5,000 brackets as nesting.
    EXPECT_EQ(parseJson(inString)["b"][0], 1);
    EXPECT_EQ(parseJson("[\"\\\\\",[2]]")[1][0], 2) << "an escaped backslash ends before the quote";
    // Other malformed text is still the parser's own error.
    EXPECT_THROW(parseJson("{\"a\":"), Json::parse_error);
    EXPECT_TRUE(parseJsonOrDiscarded("[1,").is_discarded());
    // The byte 0xFF cannot occur in valid UTF-8, so this fails although the quotes and structure
    // are fine.
    EXPECT_THROW(parseJson("\"\xff\""), Json::parse_error) << "malformed UTF-8";
}

TEST_F(HostileJsonTest, ContentAnswersReadAsFailures)
{
    server->route("GET", "/movies", HttpsTestServer::json(deepDocument(true)));
    server->route("GET", "/movies/7", HttpsTestServer::json(deepDocument(false)));
    server->route("GET", "/search", answer(200, deepDocument(false), "application/json; charset=utf-8"));
    server->route("GET", "/series/5", HttpsTestServer::json(deepDocument(false)));
    ApiService api;
    EXPECT_EQ(runTask(api.getLatestMovies({.page = 1, .limit = 20})), Json::array());
    EXPECT_FALSE(runTask(api.getMovieDetails(7)).has_value());
    // A try block is used because the message is checked too, not just the throw. ADD_FAILURE
    // covers the case where the search returns normally.
    try {
        runTask(api.searchContent(QStringLiteral("gece"), 1));
        ADD_FAILURE() << "a deep search answer should fail";
    } catch (const std::exception &e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("Arama")), -1) << e.what();
    }
    ContentProvider provider;
    EXPECT_THROW(runTask(provider.getSeasonsForSeriesFromApi(5)), std::exception);
}

TEST_F(HostileJsonTest, AccountAnswersAndTheStoredUserReadAsFailures)
{
    server->route("POST", "/login", answer(200, deepDocument(false)));
    AuthService auth;
    EXPECT_THROW(runTask(auth.login(QStringLiteral("ayse@example.com"), QStringLiteral("sifre123"))), std::exception);
    // The same body now comes with an error status, so the path that handles a refused login must
    // also cope with a body it cannot read.
    server->route("POST", "/login", answer(401, deepDocument(false)));
    EXPECT_THROW(runTask(auth.login(QStringLiteral("ayse@example.com"), QStringLiteral("sifre123"))), std::exception);
    EXPECT_FALSE(AuthService::_tryDecodeMap(QString::fromUtf8(deepDocument(false))).has_value());

    // A stored record too deep to read is no session (and no failure): the login page follows.
    runTask(prefs().setString(QStringLiteral("user"), QString::fromUtf8(deepDocument(false))));
    EXPECT_EQ(runTask(auth.getCurrentUser()), std::nullopt);
}

TEST_F(HostileJsonTest, StoredListsAndThePreferencesFileReadAsUnreadable)
{
    runTask(prefs().setString(QStringLiteral("watch_history"), QString::fromUtf8(deepDocument(true))));
    EXPECT_TRUE(runTask(WatchHistoryService::getWatchHistory()).isEmpty());

    // A preferences file that is one deep document: no values, the file kept aside.
    PreferencesStore::resetForTesting();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    // Opening a QFile for writing does not create missing directories, so the path has to exist
    // first.
    QDir().mkpath(dir);
    QFile f(dir + "/preferences.json");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(deepDocument(false));
    // Closing flushes the buffered bytes, so the whole document is on disk before the store reads
    // it.
    f.close();
    EXPECT_FALSE(pref(QStringLiteral("watch_history")).has_value());
    EXPECT_TRUE(QFile::exists(dir + "/preferences.json.unreadable"));
}

TEST_F(HostileTmdbTest, TmdbAnswersReadAsFailures)
{
    // The handler ignores the request, so a fallback to a second route gets the same unreadable
    // answer.
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(deepDocument(false)); });
    const TMDBService tmdb = service();
    EXPECT_TRUE(runTask(tmdb.getMovieVideos(550)).empty()) << "API path, then the direct path";
    EXPECT_TRUE(runTask(tmdb.getPersonMovieCredits(287)).empty());
    EXPECT_FALSE(runTask(tmdb.searchPersonIdByName(QStringLiteral("Ayşe"))).has_value());
    EXPECT_THROW(runTask(tmdb.searchMovies(QStringLiteral("gece"))), std::exception);
}
