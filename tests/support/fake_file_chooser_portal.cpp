/*
 * Serves OpenFile over a bus connection of its own and splits each call into two steps. OpenFile
 * returns a request path at once and adds an entry to calls; the result follows only when the test
 * calls respond or respondTo. The entry's index ties the call, its request object and its answer
 * together, so entries must not be removed or reordered while requests may still be closed or
 * answered.
 */
#include "support/fake_file_chooser_portal.h"

#include <QDBusMessage>
#include <atomic>

namespace {
QString connectionName()
{
    // Qt keeps bus connections by name for the whole process and would hand back an existing one
    // for a repeated name, so each portal needs a fresh number.
    static std::atomic<int> next {0};
    return QStringLiteral("fake-portal-%1").arg(next++);
}
} // namespace

FakeFileChooserPortal::FakeFileChooserPortal(const QString &address)
    : _name(connectionName()),
      _bus(address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, _name)
                             : QDBusConnection::connectToBus(address, _name))
{
    // The object is exported before the name is claimed, so a caller that sees the name finds the
    // object in place. The first step to fail skips the rest.
    _registered = _bus.isConnected()
                  && _bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                         QDBusConnection::ExportAllSlots)
                  && _bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

FakeFileChooserPortal::~FakeFileChooserPortal()
{
    _bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    _bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    QDBusConnection::disconnectFromBus(_name);
}

QDBusObjectPath FakeFileChooserPortal::OpenFile(const QString &parentWindow, const QString &title,
                                                const QVariantMap &options)
{
    // The request object's path, as the portal forms it from the caller's name and token.
    QString caller = message().service();
    // A unique name such as ":1.42" becomes "1_42", since an object path can't contain colons or
    // dots.
    const QString sender = caller.mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString token = options.value(QStringLiteral("handle_token")).toString();
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    calls.append({parentWindow, title, options, path, message().service()});
    // The index is that of the entry just appended, so the append has to come first. The request
    // is a child of the portal and lives as long as it does.
    _bus.registerObject(path, new FakePortalRequest(this, calls.size() - 1), QDBusConnection::ExportAllSlots);
    return QDBusObjectPath(path);
}

void FakeFileChooserPortal::respond(uint code, const QStringList &uris)
{
    // Without any call the index is -1, which respondTo ignores.
    respondTo(calls.size() - 1, code, uris);
}

void FakeFileChooserPortal::respondTo(qsizetype call, uint code, const QStringList &uris)
{
    if (call < 0 || call >= calls.size())
        return;
    QDBusMessage signal = QDBusMessage::createTargetedSignal(calls[call].caller, calls[call].requestPath,
                                                             QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
    QVariantMap results;
    if (code == 0)
        results.insert(QStringLiteral("uris"), uris);
    signal << code << results;
    _bus.send(signal);
}
