/*
 * Starts a backend program as a child process with its own config, certificate and temporary
 * folder, and points the app's settings at it. start() has to succeed before baseUrl() and
 * certPem() give usable values, since it sets the port and the certificate path they read.
 * start(), log() and stop() each move the child's output into one growing buffer, which the
 * start-up check and the reset-code search both scan. The free functions at the end build
 * settings, extend TLS trust and write media files.
 */
#include "backend_process.h"

#include "services/core/cert_pinning.h"
#include "support/async.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <signal.h>

#ifndef TESMORA_BINARY_DIR
#define TESMORA_BINARY_DIR "."
#endif

BackendProcess::BackendProcess() : BackendProcess(Options {})
{}

BackendProcess::BackendProcess(Options options) : options_(std::move(options))
{}

// Runs before the members are destroyed, so the child has ended by the time dir_ deletes the
// folder holding its config and keys.
BackendProcess::~BackendProcess()
{
    stop();
}

QString BackendProcess::executable()
{
    return QStringLiteral(TESMORA_BINARY_DIR "/bin/tesmora-backend");
}

QString BackendProcess::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port_);
}

QString BackendProcess::dataDir() const
{
    return dir_.filePath(QStringLiteral("data"));
}
QString BackendProcess::configFile() const
{
    return dir_.filePath(QStringLiteral("backend.json"));
}

// Reads the file anew on each call. Before start() has set a path the open fails and the result is
// empty.
QByteArray BackendProcess::certPem() const
{
    QFile f(certFile_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool BackendProcess::makeCertificate()
{
    certFile_ = dir_.filePath(QStringLiteral("cert.pem"));
    keyFile_ = dir_.filePath(QStringLiteral("key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "7",
                   "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
                   keyFile_, "-out", certFile_});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        error_ = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

bool BackendProcess::start(int timeoutMs)
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    // certFile alone decides: once it is set, keyFile is taken as given and must hold the matching
    // key.
    if (options_.certFile.isEmpty()) {
        if (!makeCertificate())
            return false;
    } else {
        certFile_ = options_.certFile;
        keyFile_ = options_.keyFile;
    }
    // An explicit mediaDir wins. With none, generateMedia selects the shared cache folder, and
    // with neither the media_dir key is left out of the config.
    QString mediaDir = options_.mediaDir;
    if (mediaDir.isEmpty() && options_.generateMedia)
        mediaDir = QStringLiteral(TESMORA_BINARY_DIR "/testmedia/backend");
    QJsonObject cfg {{"listen", options_.listen},
                     {"data_dir", dataDir()},
                     {"cert_file", certFile_},
                     {"key_file", keyFile_},
                     {"api_key", options_.apiKey},
                     {"signing_secret", options_.signingSecret},
                     {"demo_email", options_.demoEmail},
                     {"demo_password", options_.demoPassword},
                     {"tmdb_api_key", options_.tmdbApiKey},
                     {"generate_media", options_.generateMedia},
                     {"device_limit", options_.deviceLimit},
                     {"file_rate", options_.fileRate},
                     {"reset_code_ttl_seconds", options_.resetCodeTtlSeconds},
                     {"update_version", options_.updateVersion}};
    if (!mediaDir.isEmpty())
        cfg.insert("media_dir", mediaDir);
    QFile f(configFile());
    if (!f.open(QIODevice::WriteOnly) || f.write(QJsonDocument(cfg).toJson()) < 0) {
        error_ = QStringLiteral("cannot write ") + configFile();
        return false;
    }
    // Closing flushes the buffered JSON to disk before the child opens the file.
    f.close();

    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(executable(), {QStringLiteral("--config"), configFile()});
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start ") + executable() + ": " + process_->errorString();
        return false;
    }
    static const QRegularExpression ready(QStringLiteral("listening on https://[^\\s]+:(\\d+)"));
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Waits are cut to 200 ms at most, so an ended child or a passed deadline is noticed soon.
        process_->waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
        output_ += process_->readAll();
        auto m = ready.match(QString::fromUtf8(output_));
        if (m.hasMatch()) {
            port_ = static_cast<quint16>(m.captured(1).toUInt());
            return true;
        }
        if (process_->state() == QProcess::NotRunning) {
            error_ = QStringLiteral("backend ended before listening: ") + QString::fromUtf8(output_);
            return false;
        }
    }
    // The child is left running here; stop() or the destructor ends it.
    error_ = QStringLiteral("backend did not report listening in time: ") + QString::fromUtf8(output_);
    return false;
}

int BackendProcess::stop(int timeoutMs)
{
    // A child that has already ended is not signalled. This also matters because processId() is
    // then 0, and kill() with 0 would signal the test's whole process group.
    if (!process_ || process_->state() == QProcess::NotRunning)
        return process_ ? process_->exitCode() : -1;
    ::kill(static_cast<pid_t>(process_->processId()), SIGTERM);
    if (!process_->waitForFinished(timeoutMs)) {
        process_->kill();
        process_->waitForFinished(5000);
        output_ += process_->readAll();
        return -1;
    }
    // Collects the output written during shutdown, so log() still has it afterwards.
    output_ += process_->readAll();
    return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
}

qint64 BackendProcess::pid() const
{
    return process_ ? process_->processId() : 0;
}

QByteArray BackendProcess::log()
{
    if (process_) {
        // Gives a running child up to 50 ms to deliver new output; a quiet one costs that full
        // wait on every call.
        if (process_->state() == QProcess::Running)
            process_->waitForReadyRead(50);
        output_ += process_->readAll();
    }
    return output_;
}

QString BackendProcess::lastResetCode(const QString &email)
{
    QRegularExpression re(QStringLiteral("password reset code for %1: (\\d{6})")
                              .arg(QRegularExpression::escape(email.trimmed().toLower())));
    QString code;
    auto it = re.globalMatch(QString::fromUtf8(log()));
    // Later matches overwrite earlier ones, which leaves the newest code.
    while (it.hasNext())
        code = it.next().captured(1);
    return code;
}

void useAsBackend(const BackendProcess &backend, const std::function<void(AppConfig::Values &)> &change)
{
    AppConfig::Values v = AppConfig::current();
    v.apiBaseUrl = backend.baseUrl();
    v.apiKey = backend.options().apiKey;
    v.signingSecret = backend.options().signingSecret;
    v.backendCertificatePem = backend.certPem();
    // Runs after the backend's own values are filled in, so a test can override any of them.
    if (change)
        change(v);
    AppConfig::overrideForTesting(v);
    CertPinning::resetForTesting();
    // Turns the event loop until the set-up has ended; an exception from it reaches the caller.
    runTask(CertPinning::init());
}

AppConfig::Values realProgramSettings(const QString &baseUrl, const QByteArray &certPem,
                                      const BackendProcess::Options &options)
{
    // Starts from the built-in values, where useAsBackend() starts from the current ones. The
    // result is only returned, so the caller has to install it.
    AppConfig::Values v = AppConfig::builtIn();
    v.apiBaseUrl = baseUrl;
    v.apiKey = options.apiKey;
    v.signingSecret = options.signingSecret;
    v.backendCertificatePem = certPem;
    v.updateSourceUrl = baseUrl + QStringLiteral("/updates");
    return v;
}

void trustOnThePlatform(const QByteArray &certPem)
{
    // The default configuration is process-wide and the addition is not undone here, so it also
    // applies to later tests in the same process.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromData(certPem));
    QSslConfiguration::setDefaultConfiguration(tls);
}

QByteArray writeSampleClips(const QString &mediaDir, qint64 size, quint32 seed)
{
    QByteArray clip(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    // Fills whole 32-bit words: a size of 4096 takes 1024 of them.
    gen.fillRange(reinterpret_cast<quint32 *>(clip.data()), clip.size() / 4);
    QDir().mkpath(mediaDir + QStringLiteral("/videos"));
    for (int n = 1; n <= 3; ++n) {
        QFile f(mediaDir + QStringLiteral("/videos/sample-%1.mp4").arg(n));
        // A short write counts as a failure too. Clips written before the failing one stay on
        // disk.
        if (!f.open(QIODevice::WriteOnly) || f.write(clip) != clip.size())
            return {};
    }
    return clip;
}
