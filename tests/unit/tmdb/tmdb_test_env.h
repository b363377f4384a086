/*
 * Gives each test a started server, a resolver fed from a map and ready-made services that point
 * at that server. SetUp installs trust and resolver first and then starts the server, whose port
 * is known only afterwards, so settings() reads it at the time of the call. Tests change hosts or
 * the handler and read the lookups afterwards.
 */
#pragma once
// Shared set-up of the TMDB tests: a TLS fake on 127.0.0.1 reached as "tmdb.test" through the
// resolver seam, its certificate trusted through the trust seam.
#include <QHostAddress>
#include <QMap>
#include <gtest/gtest.h>

#include "services/catalogue/tmdb_connection.h"
#include "services/catalogue/tmdb_service.h"
#include "support/async.h"
#include "support/test_environment.h"
#include "support/tmdb_fake_server.h"
#include "utils/clock.h"

inline const QString kTestApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

inline const TmdbTestCertificate &trustedCertificate()
{
    // Made once per process on first use. Being static, it stays valid for servers that are given
    // its address.
    static const TmdbTestCertificate cert
        = TmdbTestCertificate::make({QStringLiteral("tmdb.test"), QStringLiteral("v6.test")});
    return cert;
}

inline const TmdbTestCertificate &untrustedCertificate()
{
    static const TmdbTestCertificate cert = TmdbTestCertificate::make({QStringLiteral("tmdb.test")});
    return cert;
}

inline const TmdbTestCertificate &otherHostCertificate()
{
    static const TmdbTestCertificate cert = TmdbTestCertificate::make({QStringLiteral("other.test")});
    return cert;
}

class TmdbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.trustForTmdb({trustedCertificate().certificate, otherHostCertificate().certificate});
        hosts[QStringLiteral("tmdb.test")] = {QHostAddress(QHostAddress::LocalHost)};
        env.resolveTmdbWith(
            [this](QString host, QAbstractSocket::NetworkLayerProtocol family) -> QCoro::Task<QList<QHostAddress>> {
                lookups.append({host, family});
                QList<QHostAddress> found;
                for (const QHostAddress &a : hosts.value(host)) {
                    // A host missing from the map has an empty list, so nothing is found and it
                    // counts as unresolvable.
                    if (family == QAbstractSocket::AnyIPProtocol || a.protocol() == family)
                        found.append(a);
                }
                co_return found;
            });
        ASSERT_TRUE(server.start(QHostAddress::LocalHost, &trustedCertificate()));
    }

    void TearDown() override { env.restore(); }

    TmdbSettings settings(quint16 port = 0) const
    {
        // Port 0 stands for the fixture's own server; another port keeps the name tmdb.test but
        // leads to another listener.
        return TmdbSettings {QUrl(QStringLiteral("https://tmdb.test:%1/3").arg(port ? port : server.port())),
                             kTestApiKey};
    }

    TMDBService service(quint16 port = 0) const { return TMDBService(settings(port)); }

    // Connection attempts that got as far as choosing an address.
    int attempts() const
    {
        // An attempt asks for IPv4 first and for any family only if that finds nothing. Counting
        // the IPv4 lookups gives one per attempt, even when two were made.
        int n = 0;
        for (const auto &l : lookups)
            n += l.second == QAbstractSocket::IPv4Protocol;
        return n;
    }

    TestEnvironment env;
    TmdbFakeServer server;
    QMap<QString, QList<QHostAddress>> hosts;
    QList<QPair<QString, QAbstractSocket::NetworkLayerProtocol>> lookups;
};
