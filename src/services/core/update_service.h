#pragma once
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The result of the forced update check, held by the update gate.
struct UpdateCheckResult {
    bool updateRequired = false;
    QString currentVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> downloadUrl;

    QString effectiveDownloadUrl() const;
};

// Asks the update source whether a newer version than the running one is published. The check
// never fails: every failure (time-out, bad status, TLS, unreadable version) means "no update".
class UpdateService {
public:
    static QCoro::Task<UpdateCheckResult> checkForUpdate();
    static QCoro::Task<QString> getCurrentVersion();
    static QString downloadUrlForVersion(const QString &version);
    static QString fallbackDownloadPage();

    static QList<int> _parseVersion(const QString &version);
    static bool _isNewer(const QString &current, const QString &latest);

    // The most of the version file held in memory. It holds one version text of a few bytes, and
    // a static host's error page is a few KB; past 64 KiB the check fails, which means no update.
    static constexpr qint64 maxVersionFileBytes = 64 * 1024;

    // Test seams (the source itself is an AppConfig setting): extra trusted certificates for a
    // loopback source, and the running version (a function that may throw).
    static void setExtraTrustForTesting(QList<QSslCertificate> certificates);
    static void setCurrentVersionForTesting(std::function<QString()> version);
};
