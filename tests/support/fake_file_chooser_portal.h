#pragma once
// A stand-in for the desktop portal's file chooser on a bus of the test's choosing: it owns
// org.freedesktop.portal.Desktop, serves org.freedesktop.portal.FileChooser.OpenFile at
// /org/freedesktop/portal/desktop as the real portal does (a request object per call, named by the
// caller's handle_token, whose Response signal carries the answer, and which Close ends), records
// every call and answers when the test says so.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QVariantMap>

class FakeFileChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Call {
        QString parentWindow;
        QString title;
        QVariantMap options;
        QString requestPath;
        QString caller;
        bool closed = false; // the caller called the request object's Close
    };

    // Registers on a connection of its own to `address` (empty: the session bus).
    explicit FakeFileChooserPortal(const QString &address = {});
    ~FakeFileChooserPortal() override;
    bool registered() const { return _registered; }

    QList<Call> calls;
    // Answers the last call: 0 with `uris` (success), 1 (cancelled) or 2 (ended otherwise).
    void respond(uint code, const QStringList &uris = {});
    // Answers call number `call` (0 the first), closed or not, as a portal that is late may.
    void respondTo(qsizetype call, uint code, const QStringList &uris = {});

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &title, const QVariantMap &options);

private:
    friend class FakePortalRequest;
    QString _name;
    QDBusConnection _bus;
    bool _registered = false;
};

// The request object of one call (org.freedesktop.portal.Request).
class FakePortalRequest : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    FakePortalRequest(FakeFileChooserPortal *portal, qsizetype call) : QObject(portal), _portal(portal), _call(call) {}
public Q_SLOTS:
    void Close() { _portal->calls[_call].closed = true; }

private:
    FakeFileChooserPortal *_portal;
    qsizetype _call;
};
