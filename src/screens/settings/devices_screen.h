#pragma once
#include "services/core/auth_service.h"
#include "utils/json.h"
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The devices page's state: the account's device sessions as the backend lists them, and the
// sign-out of one other device (after a confirmation) or of all other devices.
class DevicesScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // One map per row: deviceId, name, icon ("windows", "android", "phone", "other"), glyph (the
    // character drawn for the icon), isCurrent, canRevoke, subtitle ("" for none), hasSubtitle.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY changed)
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    Q_PROPERTY(bool showRevokeAll READ showRevokeAll NOTIFY changed)
    // The confirmation dialog of one row: shown while confirmIndex >= 0.
    Q_PROPERTY(int confirmIndex READ confirmIndex NOTIFY changed)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY changed)
    Q_PROPERTY(QString introText READ introText CONSTANT)
    // What the view shows, decided here.
    Q_PROPERTY(bool hasActionError READ hasActionError NOTIFY changed)
    Q_PROPERTY(bool showLoadError READ showLoadError NOTIFY changed)
    Q_PROPERTY(bool showList READ showList NOTIFY changed)
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY changed)

public:
    explicit DevicesScreenState(QObject *parent = nullptr);

    QVariantList rows() const;
    bool loading() const { return _loading; }
    QString loadError() const { return _loadError.value_or(QString()); }
    bool hasLoadError() const { return _loadError.has_value(); }
    QString actionError() const { return _actionError.value_or(QString()); }
    bool showRevokeAll() const { return !_loading && !_loadError && _devices.size() > 1; }
    int confirmIndex() const { return _confirmIndex; }
    QString confirmText() const;
    static QString introText();
    bool hasActionError() const { return _actionError.has_value() && !_actionError->isEmpty(); }
    bool showLoadError() const { return !_loading && _loadError.has_value(); }
    bool showList() const { return !_loading && !_loadError.has_value(); }
    bool confirmShown() const { return _confirmIndex >= 0; }
    static QString glyphForIcon(const QString &icon);

    // Row rules, public for tests.
    static QString deviceName(const Json &row);
    static QString iconForDevice(const QString &name);
    static bool isCurrent(const Json &row);
    static QString subtitle(const Json &row); // "" when there is none
    static QString formatCreatedAt(const QString &text);

    // Runs the first load (the view calls it when the page is shown).
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    // "Oturumu kapat" on a row opens the dialog; answerRevoke gives its answer (clicking beside
    // it answers no).
    Q_INVOKABLE void askRevoke(int index);
    Q_INVOKABLE void answerRevoke(bool yes);
    Q_INVOKABLE void revokeAllOthers();
    Q_INVOKABLE void close();

    QCoro::Task<void> loadDevices();
    QCoro::Task<void> revokeDevice(QString deviceId);
    QCoro::Task<void> revokeAll();
    const QList<Json> &devices() const { return _devices; }

signals:
    void changed();

private:
    // One revoke: clears the old error, runs `request`, then reloads the list or shows the error.
    QCoro::Task<void> _revoke(std::function<QCoro::Task<bool>()> request);
    AuthService _authService;
    QList<Json> _devices;
    bool _loading = true;
    bool _started = false;
    std::optional<QString> _loadError;
    std::optional<QString> _actionError;
    int _confirmIndex = -1;
};
