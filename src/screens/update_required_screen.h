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
    // Set when the browser could not be asked to open the installer: shown as selectable text.
    Q_PROPERTY(QString manualUrl READ manualUrl NOTIFY changed)

public:
    explicit UpdateRequiredScreenState(UpdateCheckResult result, QObject *parent = nullptr);

    QString currentVersion() const { return _result.currentVersion; }
    QString latestVersion() const { return _result.latestVersion.value_or(QStringLiteral("—")); }
    static QString title() { return QStringLiteral("Güncelleme Gerekli"); }
    static QString body();
    QString manualUrl() const { return _manualUrl; }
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
