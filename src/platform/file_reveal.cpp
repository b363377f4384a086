#include "platform/file_reveal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QUrl>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {
std::optional<QDBusConnection> &testBus()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}
} // namespace

void FileReveal::setBusForTesting(std::optional<QDBusConnection> bus)
{
    testBus() = std::move(bus);
}

QCoro::Task<bool> FileReveal::showInFolder(QString path)
{
    const QFileInfo info(path);
    const QString absolute = info.absoluteFilePath();
    QDBusConnection bus = testBus() ? *testBus() : QDBusConnection::sessionBus();
    bool shown = false;
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The file travels as a URL, so no character of its name is read as an argument separator.
        call << QStringList {QString::fromUtf8(QUrl::fromLocalFile(absolute).toEncoded())} << QString();
        auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 10000));
        if (!watcher->isFinished())
            co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
        shown = !watcher->isError();
    }
    co_return shown;
}
