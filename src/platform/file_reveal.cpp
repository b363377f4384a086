#include "platform/file_reveal.h"

#include "utils/clock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {
std::optional<QDBusConnection> &testBus()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}
QString &folderOpener()
{
    static QString program;
    return program;
}

// How a started opener ended, once: xdg-open exits 0 once a program took the folder and non-zero
// when none could; a program it runs in the foreground keeps it waiting, so one still running
// after `patience` counts as opened. Ends with its process, which deletes itself when it is done.
class OpenerWatch : public QObject {
    Q_OBJECT
public:
    OpenerWatch(QProcess *process, std::chrono::milliseconds patience) : QObject(process)
    {
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                finish(false);
                process->deleteLater();
            }
        });
        connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            finish(status == QProcess::NormalExit && code == 0);
            process->deleteLater();
        });
        connect(process, &QProcess::started, this,
                [this, patience] { QTimer::singleShot(patience, this, [this] { finish(true); }); });
    }
    bool ended = false;
    bool taken = false;

Q_SIGNALS:
    void done();

private:
    void finish(bool programTookIt)
    {
        if (ended)
            return;
        ended = true;
        taken = programTookIt;
        Q_EMIT done();
    }
};
} // namespace

void FileReveal::setFolderOpenerForTesting(QString program)
{
    folderOpener() = std::move(program);
}

QCoro::Task<bool> FileReveal::openFolder(QString folder)
{
    const QString program = folderOpener().isEmpty() ? QStringLiteral("xdg-open") : folderOpener();
    // Owned by the application: a program that keeps xdg-open waiting outlives this call.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    // As a URL, so that a folder whose name starts with '-' is not read as an option.
    process->setArguments({QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()).toEncoded())});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto *watch = new OpenerWatch(process, Clock::scaled(std::chrono::seconds(5)));
    const QPointer<OpenerWatch> alive(watch);
    process->start();
    if (alive && !alive->ended)
        co_await qCoro(watch, &OpenerWatch::done);
    co_return alive && alive->taken;
}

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

#include "file_reveal.moc"
