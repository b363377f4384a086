/*
 * Checks the update check from the published version file to the installer address. VersionHost
 * plays the download site: it records the raw request and answers with a chosen status, body,
 * delay and framing. A test sets the running version, points the configuration at a host with
 * useSource, and only then runs checkForUpdate. The failure cases mostly serve a version that
 * would be newer, so a false result must come from the failure.
 */
#include "config/app_config.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/test_environment.h"
#include "utils/clock.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>
#include <gtest/gtest.h>

namespace {
// How a VersionHost frames its answer; every answer ends with the connection.
enum class Framing {
    ContentLength,
    Chunked,
    UntilClose,
    AnnouncedLonger, // a Content-Length one byte past the cap, then the body and the close
};

// A tiny plain-HTTP version-file host on loopback. delayMs < 0 never answers.
class VersionHost {
public:
    // Listens at once on a free port chosen by the system. The socket is the context object of its
    // read handler and timer, so a pending answer is dropped when the socket goes away.
    VersionHost(int status, QByteArray body, int delayMs = 0, Framing framing = Framing::ContentLength)
        : _status(status), _body(std::move(body)), _framing(framing)
    {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, [this, delayMs] {
            QTcpSocket *s = _server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, delayMs] {
                // What one readyRead delivers is taken as a whole request: it adds one entry and
                // starts one answer.
                QByteArray request = s->readAll();
                requests.append(request);
                if (delayMs < 0)
                    return;
                QTimer::singleShot(delayMs, s, [this, s] {
                    s->write(reply());
                    // Sends what is still in the write buffer, then closes; for UntilClose the
                    // close is what marks the end of the body.
                    s->disconnectFromHost();
                });
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/updates").arg(_server.serverPort()); }
    QList<QByteArray> requests;

private:
    QByteArray reply() const
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(_status) + " X\r\nConnection: close\r\n";
        switch (_framing) {
        case Framing::ContentLength:
            return head + "Content-Length: " + QByteArray::number(_body.size()) + "\r\n\r\n" + _body;
        // A chunk starts with its size in hexadecimal: 26 bytes are announced as "1a". A chunk of
        // size zero ends the answer, so the body must not be empty here.
        case Framing::Chunked:
            return head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(_body.size(), 16) + "\r\n" + _body
                   + "\r\n0\r\n\r\n";
        case Framing::UntilClose:
            return head + "\r\n" + _body;
        case Framing::AnnouncedLonger:
            return head + "Content-Length: " + QByteArray::number(UpdateService::maxVersionFileBytes + 1) + "\r\n\r\n"
                   + _body;
        }
        return {};
    }

    QTcpServer _server;
    int _status;
    QByteArray _body;
    Framing _framing;
};

class UpdateServiceTest : public ::testing::Test {
protected:
    void useSource(const QString &url)
    {
        env.changeConfig([&](AppConfig::Values &v) {
            v.updateSourceUrl = url;
            v.installerPrefix = QStringLiteral("Tesmora-Setup-");
        });
    }
    void TearDown() override { env.restore(); }
    TestEnvironment env;
};
} // namespace

TEST(UpdateVersionRules, ComparesAsTheUpdateRulesSay)
{
    // Missing parts count as 0, so 1.2 is older than 1.2.1, and parts compare as numbers, so
    // 1.10.0 is newer than 1.9.9. The last part of 2.0.0-beta counts as 0, which makes it equal to
    // 2.0.0.
    struct Case {
        const char *current, *latest;
        bool newer;
    } cases[] = {
        {"1.2", "1.2.1", true},    {"1.2.1", "1.2", false},        {"1.10.0", "1.9.9", false},
        {"1.9", "1.10", true},     {"2.0.0", "2.0.0-beta", false}, {"1.0.0", "V2.0.0", true},
        {"1.0.0", "1.0.0", false}, {"1.2.3.4", "1.2.3", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateService::_isNewer(c.current, c.latest), c.newer) << c.current << " vs " << c.latest;
    // The parts are "v1", "rc1", "" and "3": the leading v is dropped, and a part that is not a
    // number becomes 0 instead of shifting the ones after it.
    EXPECT_EQ(UpdateService::_parseVersion(" v1.rc1..3 "), (QList<int> {1, 0, 0, 3}));
}

TEST_F(UpdateServiceTest, NewerPublishedVersionRequiresUpdateWithInstallerUrl)
{
    struct Case {
        QByteArray body;
        bool required;
        std::optional<QString> latest;
    } cases[] = {
        {"  v2.0.0\n", true, QStringLiteral("2.0.0")},
        {"V2.0.0", true, QStringLiteral("V2.0.0")}, // only a lower-case "v" is removed
        {"1.2.3", false, QStringLiteral("1.2.3")},
        {" \n\t ", false, std::nullopt},
        {"2.0.0-beta", false, std::nullopt}, // not a version: no update
        {"<html>nope</html>", false, std::nullopt},
    };
    env.setCurrentVersion(QStringLiteral("1.2.3"));
    for (const Case &c : cases) {
        // A new host for each case, so the request count checked below starts at 0.
        VersionHost host(200, c.body);
        useSource(host.url());
        UpdateCheckResult r = runTask(UpdateService::checkForUpdate());
        EXPECT_EQ(r.updateRequired, c.required) << c.body.constData();
        EXPECT_EQ(r.currentVersion, "1.2.3");
        EXPECT_EQ(r.latestVersion, c.latest) << c.body.constData();
        // Without a published version the installer address falls back on 1.0.0, not on the
        // running 1.2.3.
        if (c.latest)
            EXPECT_EQ(r.effectiveDownloadUrl(), host.url() + "/Tesmora-Setup-" + *c.latest + ".exe");
        else
            EXPECT_EQ(r.effectiveDownloadUrl(), host.url() + "/Tesmora-Setup-1.0.0.exe");
        ASSERT_EQ(host.requests.size(), 1);
        EXPECT_TRUE(host.requests[0].startsWith("GET /updates/version.txt "));
        EXPECT_FALSE(host.requests[0].contains("X-API-KEY"));
    }
}

TEST_F(UpdateServiceTest, FailuresMeanNoUpdate)
{
    env.setCurrentVersion(QStringLiteral("1.0.0"));
    {
        // The body names a newer version, so only the status can prevent the update.
        VersionHost host(404, "9.9.9");
        useSource(host.url());
        UpdateCheckResult r = runTask(UpdateService::checkForUpdate());
        EXPECT_FALSE(r.updateRequired);
        EXPECT_FALSE(r.latestVersion);
    }
    {
        // TLS towards a plain server fails: no update.
        VersionHost host(200, "9.9.9");
        QString https = host.url().replace("http://", "https://");
        useSource(https);
        EXPECT_FALSE(runTask(UpdateService::checkForUpdate()).updateRequired);
    }
    {
        // A source that never answers: after the (scaled) 10 s the answer counts as 408.
        env.scaleTime(0.02);
        VersionHost host(200, "9.9.9", -1);
        useSource(host.url());
        QElapsedTimer t;
        t.start();
        UpdateCheckResult r = runTask(UpdateService::checkForUpdate());
        EXPECT_FALSE(r.updateRequired);
        // 10 s scaled by 0.02 is 200 ms. The lower bound leaves slack for timers and shows that
        // the call did wait.
        EXPECT_GE(t.elapsed(), 150);
        EXPECT_LT(t.elapsed(), 3000);
    }
    {
        // The running version cannot be read twice over: "1.0.0".
        UpdateService::setCurrentVersionForTesting([]() -> QString { throw std::runtime_error("x"); });
        VersionHost host(200, "9.9.9");
        useSource(host.url());
        UpdateCheckResult r = runTask(UpdateService::checkForUpdate());
        // 9.9.9 is above the reported 1.0.0, so false shows that an unreadable running version
        // rules out an update by itself.
        EXPECT_FALSE(r.updateRequired);
        EXPECT_EQ(r.currentVersion, "1.0.0");
    }
}

// A version file past the cap is a failed check, whatever the framing: no update. (Its text
// would name a newer version.)
TEST_F(UpdateServiceTest, AVersionFilePastTheSizeCapMeansNoUpdate)
{
    env.setCurrentVersion(QStringLiteral("1.0.0"));
    QByteArray padded = "9.9.9";
    // Five characters plus newlines make cap + 1 bytes. Surrounding whitespace is trimmed from a
    // version file, so with the size ignored this would read as a valid 9.9.9.
    padded.append(UpdateService::maxVersionFileBytes + 1 - padded.size(), '\n');
    struct Case {
        const char *what;
        QByteArray body;
        Framing framing;
    };
    for (const Case &c :
         {Case {"content length", padded, Framing::ContentLength}, Case {"chunked", padded, Framing::Chunked},
          Case {"until the close", padded, Framing::UntilClose},
          Case {"a longer length announced, then cut", "9.9.9", Framing::AnnouncedLonger}}) {
        SCOPED_TRACE(c.what);
        VersionHost host(200, c.body, 0, c.framing);
        useSource(host.url());
        const UpdateCheckResult r = runTask(UpdateService::checkForUpdate());
        EXPECT_FALSE(r.updateRequired);
        EXPECT_FALSE(r.latestVersion);
        EXPECT_EQ(r.currentVersion, "1.0.0");
    }
    // Up to the cap the file is read.
    QByteArray atCap = "9.9.9";
    atCap.append(UpdateService::maxVersionFileBytes - atCap.size(), '\n');
    VersionHost host(200, atCap, 0, Framing::Chunked);
    useSource(host.url());
    // The same text with one byte less is accepted, so the size alone made the padded cases fail.
    EXPECT_TRUE(runTask(UpdateService::checkForUpdate()).updateRequired);
}

TEST_F(UpdateServiceTest, InstallerUrlEncodesTheVersionSegment)
{
    useSource("https://updates.example/app");
    // The slash is escaped, so the version stays within one path segment; unescaped, the "/../"
    // would resolve to /app/x.exe.
    EXPECT_EQ(UpdateService::downloadUrlForVersion("1.2/../x"),
              "https://updates.example/app/Tesmora-Setup-1.2%2F..%2Fx.exe");
}
