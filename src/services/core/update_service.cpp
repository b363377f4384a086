/*
 * Finds out whether the update source publishes a newer version than the running one.
 * checkForUpdate() reads the installed version, fetches version.txt through fetchVersionFile(),
 * accepts only version-shaped text and compares the two number by number. Failures inside are
 * thrown or returned as a status, and checkForUpdate() turns both into a "no update" result. The
 * two globals are read during a check, so tests must set them before starting one.
 */
#include "services/core/update_service.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "utils/bounded_reply.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {
QList<QSslCertificate> g_extraTrust;
// Empty means no override: the application's own version is used.
std::function<QString()> g_versionOverride;

QString sourceUrl()
{
    return AppConfig::updateSourceUrl();
}

QString installerPrefix()
{
    return AppConfig::installerPrefix();
}

// Only a version-shaped text is taken from the source: an optional "v", up to four numbers.
bool looksLikeVersion(const QString &text)
{
    // Keeps an HTML page served with status 200 from being taken for a version. "v1.4.0" passes;
    // "1.2.3.4.5" and "1.4-beta" do not.
    static const QRegularExpression pattern(QStringLiteral("^[vV]?[0-9]+(\\.[0-9]+){0,3}$"));
    return text.size() <= 32 && pattern.match(text).hasMatch();
}

// Leaves latestVersion and downloadUrl unset, so effectiveDownloadUrl() answers with the fallback.
UpdateCheckResult noUpdate(const QString &current)
{
    UpdateCheckResult r;
    r.updateRequired = false;
    r.currentVersion = current;
    return r;
}

struct FetchResult {
    int status = 0;
    QByteArray body;
};

QCoro::Task<FetchResult> fetchVersionFile(const QUrl &url)
{
    // A client of its own that trusts only the platform's roots, closed after the request.
    auto client = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // A development build may name one more trusted certificate (the reference backend's).
    const QList<QSslCertificate> extra
        = g_extraTrust + QSslCertificate::fromData(AppConfig::devExtraTrustPem(), QSsl::Pem);
    if (!extra.isEmpty()) {
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // setCaCertificates() replaces the whole list, so the system roots have to be put back
        // beside the extra ones.
        conf.setCaCertificates(CertPinning::systemRoots() + extra);
        request.setSslConfiguration(conf);
    }
    QNetworkReply *reply = client->get(request);
    BoundedReply capped(reply, UpdateService::maxVersionFileBytes);
    // True also when the reply finished with an error; false means only that the scaled ten
    // seconds ran out.
    const bool finished = co_await qCoro(reply).waitForFinished(Clock::scaled(std::chrono::seconds(10)));
    FetchResult result;
    if (!finished) {
        // Too slow: treated as 408 with an empty body; the late answer is dropped.
        reply->abort();
        result.status = 408;
    } else {
        result.body = capped.takeBody();
        if (capped.tooLarge())
            throw AppError(QStringLiteral("update source answer too large"));
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP answer came at all. An error that carries a status, such as 404,
        // is not thrown but left to the caller's status check.
        if (reply->error() != QNetworkReply::NoError && result.status == 0)
            throw AppError(QStringLiteral("update source unreachable"));
    }
    reply->deleteLater();
    co_return result;
}
} // namespace

QString UpdateCheckResult::effectiveDownloadUrl() const
{
    return downloadUrl ? *downloadUrl : UpdateService::fallbackDownloadPage();
}

QCoro::Task<QString> UpdateService::getCurrentVersion()
{
    if (g_versionOverride)
        co_return g_versionOverride();
    QString v = QCoreApplication::applicationVersion();
    if (v.isEmpty())
        throw AppError(QStringLiteral("application version unknown"));
    co_return v;
}

QString UpdateService::downloadUrlForVersion(const QString &version)
{
    // Encoding keeps a slash or space in the version from changing the URL's structure; digits and
    // dots stay as they are, so 2.1.0 ends in "2.1.0.exe".
    return sourceUrl() + QStringLiteral("/") + installerPrefix() + QString::fromLatin1(QUrl::toPercentEncoding(version))
           + QStringLiteral(".exe");
}

QString UpdateService::fallbackDownloadPage()
{
    return downloadUrlForVersion(QStringLiteral("1.0.0"));
}

// A piece that is not a number, or does not fit an int, counts as 0 and keeps its place:
// "v1.2-beta.3" gives 1, 0, 3. Empty text gives a single 0.
QList<int> UpdateService::_parseVersion(const QString &version)
{
    QString text = version.trimmed().toLower();
    if (text.startsWith(QLatin1Char('v')))
        text.remove(0, 1);
    QList<int> numbers;
    for (const QString &piece : text.split(QLatin1Char('.'))) {
        bool ok = false;
        int n = piece.toInt(&ok, 10);
        numbers.append(ok ? n : 0);
    }
    return numbers;
}

bool UpdateService::_isNewer(const QString &current, const QString &latest)
{
    const QList<int> cur = _parseVersion(current);
    const QList<int> lat = _parseVersion(latest);
    // The first differing number decides, so 1.9 is older than 1.10. Numbers missing from the
    // current version count as 0: 1.2 equals 1.2.0 but is older than 1.2.1. Extra numbers in the
    // current version are not looked at, as they cannot make it older.
    for (qsizetype i = 0; i < lat.size(); ++i) {
        const int c = i < cur.size() ? cur[i] : 0;
        if (c < lat[i])
            return true;
        if (c > lat[i])
            return false;
    }
    return false;
}

QCoro::Task<UpdateCheckResult> UpdateService::checkForUpdate()
{
    try {
        const QString current = co_await getCurrentVersion();
        const FetchResult answer = co_await fetchVersionFile(QUrl(sourceUrl() + QStringLiteral("/version.txt")));
        if (answer.status != 200)
            co_return noUpdate(current);
        QString text = QString::fromUtf8(answer.body).trimmed();
        if (!looksLikeVersion(text))
            co_return noUpdate(current);
        // latestVersion and the installer URL carry the bare number: "v1.4.0" becomes "1.4.0".
        if (text.startsWith(QLatin1Char('v')))
            text.remove(0, 1);
        UpdateCheckResult r;
        r.updateRequired = _isNewer(current, text);
        r.currentVersion = current;
        r.latestVersion = text;
        // Set even when the versions are equal; only updateRequired says whether to update.
        r.downloadUrl = downloadUrlForVersion(text);
        co_return r;
    } catch (...) {
        logIgnoredFailure(lcUpdate, "the update check");
    }
    // Stands after the handler because C++ forbids co_await inside a catch block. The version is
    // read again since the first try's copy is gone, and that read may itself be what failed.
    try {
        co_return noUpdate(co_await getCurrentVersion());
    } catch (...) {
        logIgnoredFailure(lcUpdate, "the update check: reading the installed version");
        co_return noUpdate(QStringLiteral("1.0.0"));
    }
}

void UpdateService::setExtraTrustForTesting(QList<QSslCertificate> certificates)
{
    g_extraTrust = std::move(certificates);
}

// Passing an empty function restores the real application version.
void UpdateService::setCurrentVersionForTesting(std::function<QString()> version)
{
    g_versionOverride = std::move(version);
}
