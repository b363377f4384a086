#pragma once
#include "services/core/update_service.h"
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

// The blocking page shown when a newer version is published: download the installer in the
// browser, or close the program. There is no way on to the application.
class UpdateRequiredScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the update gate with its result")
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)
    Q_PROPERTY(QString latestVersion READ latestVersion CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString body READ body CONSTANT)
    // The version row: "Mevcut: <current>", then "Yeni: " and the published version (or "—").
    Q_PROPERTY(QString currentVersionText READ currentVersionText CONSTANT)
    Q_PROPERTY(QString latestVersionPrefix READ latestVersionPrefix CONSTANT)
    Q_PROPERTY(QString downloadLabel READ downloadLabel CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
    Q_PROPERTY(QString downloadIconName READ downloadIconName CONSTANT)
    Q_PROPERTY(bool manualUrlShown READ manualUrlShown NOTIFY changed)
    // Set when the browser could not be asked to open the installer: shown as selectable text.
    Q_PROPERTY(QString manualUrl READ manualUrl NOTIFY changed)

public:
    explicit UpdateRequiredScreenState(UpdateCheckResult result, QObject *parent = nullptr);

    QString currentVersion() const { return _result.currentVersion; }
    QString latestVersion() const { return _result.latestVersion.value_or(QStringLiteral("—")); }
    static QString title() { return QStringLiteral("Güncelleme Gerekli"); }
    static QString body();
    QString manualUrl() const { return _manualUrl; }
    bool manualUrlShown() const { return !_manualUrl.isEmpty(); }
    QString currentVersionText() const { return QStringLiteral("Mevcut: ") + currentVersion(); }
    static QString latestVersionPrefix() { return QStringLiteral("Yeni: "); }
    static QString downloadLabel() { return QStringLiteral("Güncellemeyi indir"); }
    static QString closeLabel() { return QStringLiteral("Uygulamayı kapat"); }
    static QString iconName() { return QStringLiteral("system_update"); }
    static QString downloadIconName() { return QStringLiteral("download"); }
    const UpdateCheckResult &result() const { return _result; }

    Q_INVOKABLE void openDownload();
    Q_INVOKABLE void exitApp();
    QCoro::Task<void> _openDownload();

    // Test seam for the process exit (default: QCoreApplication::exit).
    static void setExitForTesting(std::function<void(int)> exit);

signals:
    void changed();

private:
    UpdateCheckResult _result;
    QString _manualUrl;
};
