// Runs the reference backend (tools/backend, tesmora-backend) as a child process with a
// throwaway configuration, for tests that talk to a real backend.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "config/app_config.h"

class BackendProcess {
public:
    struct Options {
        QString listen = QStringLiteral("127.0.0.1:0");
        QString apiKey = QStringLiteral("test-api-key-0123456789-abcdefghijk");
        QString signingSecret = QStringLiteral("test-signing-secret-0123456789-abcde");
        QString tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
        QString demoEmail = QStringLiteral("demo@tesmora.test");
        QString demoPassword = QStringLiteral("demo1234");
        // Empty: a fresh self-signed certificate with SAN localhost and 127.0.0.1. Tests of the app
        // pass the certificate (and key) that their build embeds.
        QString certFile;
        QString keyFile;
        // Media generation takes a while; off by default. With it on and mediaDir empty, one cache
        // folder under the build tree is shared by all tests.
        bool generateMedia = false;
        QString mediaDir;
        int deviceLimit = 3;
        qint64 fileRate = 0; // bytes per second of each file answer; 0: unlimited
        int resetCodeTtlSeconds = 900;
        QString updateVersion = QStringLiteral("1.0.0");
    };

    BackendProcess();
    explicit BackendProcess(Options options);
    ~BackendProcess();
    BackendProcess(const BackendProcess &) = delete;
    BackendProcess &operator=(const BackendProcess &) = delete;

    // Writes the config, starts the backend and waits for its "listening on" line.
    bool start(int timeoutMs = 90000);
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed or never ran).
    int stop(int timeoutMs = 15000);

    QString errorString() const { return error_; }
    const Options &options() const { return options_; }
    quint16 port() const { return port_; }
    qint64 pid() const;      // 0 when not running
    QString baseUrl() const; // https://127.0.0.1:PORT
    QString certFile() const { return certFile_; }
    QByteArray certPem() const;
    QString dataDir() const;
    QString configFile() const;

    // Everything the backend has written so far (standard output and error together).
    QByteArray log();
    // The newest password-reset code the backend logged for the e-mail, or an empty text.
    QString lastResetCode(const QString &email);

    static QString executable();

private:
    bool makeCertificate();

    Options options_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QByteArray output_;
    QString error_;
    QString certFile_;
    QString keyFile_;
    quint16 port_ = 0;
};

// Points the settings at this backend (base URL, key, secret, its certificate as the embedded
// one, then `change`) and sets up the trust in its certificate. TestEnvironment::useBackend also
// undoes it.
void useAsBackend(const BackendProcess &backend, const std::function<void(AppConfig::Values &)> &change = {});

// For a run of the real start-up, which sets up the pinning itself: the built-in settings pointed
// at a backend (base URL, key, secret, its certificate as the embedded one, its update feed).
AppConfig::Values realProgramSettings(const QString &baseUrl, const QByteArray &certPem,
                                      const BackendProcess::Options &options = {});
inline AppConfig::Values realProgramSettings(const BackendProcess &backend)
{
    return realProgramSettings(backend.baseUrl(), backend.certPem(), backend.options());
}

// Adds a certificate to the platform's default trust, which the download engine fetches with.
void trustOnThePlatform(const QByteArray &certPem);

// Writes `size` seeded random bytes as each of the three sample clips the seeded movies link to
// (`mediaDir`/videos/sample-1..3.mp4); returns the bytes, or nothing when a file could not be written.
QByteArray writeSampleClips(const QString &mediaDir, qint64 size, quint32 seed);
