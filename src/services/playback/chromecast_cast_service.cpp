/*
 * Discovers receivers and starts playback on one of them. playUrlOnDevice() opens a connection,
 * launches the receiver application, sends LOAD once the state turns Connected, and then lets go
 * of the connection so that it outlives the call. Until that hand-over the coroutine owns the
 * connection, so an exception or a time-out destroys it. Handed-over connections are counted in
 * g_open until they are destroyed.
 */
#include "services/playback/chromecast_cast_service.h"

#include "services/playback/chromecast_sender.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QTimer>

const QString ChromecastCastService::kTimeoutMessage
    = QStringLiteral("TV yanıt vermedi. Aynı Wi\u2011Fi ve Chromecast açık mı?");

namespace {
constexpr auto kBrowse = std::chrono::milliseconds(7000);
constexpr auto kCastTimeout = std::chrono::milliseconds(25000);
int g_open = 0;
} // namespace

QCoro::Task<QList<ChromecastDevice>> ChromecastCastService::discover()
{
    co_return co_await ChromecastDiscovery::browse(kBrowse);
}

QCoro::Task<void> ChromecastCastService::playUrlOnDevice(ChromecastDevice device, QString url, QString title)
{
    // Owned here until the cast is through; then it lives on by itself.
    std::unique_ptr<ChromecastConnection> connection = std::make_unique<ChromecastConnection>();
    co_await connection->open(device.address, device.port);

    OneShot completed;
    const QString contentType = guessContentType(url);
    ChromecastConnection *c = connection.get();
    // Subscribed before launch() so that the Connected change cannot be missed.
    auto subscription = QObject::connect(c, &ChromecastConnection::stateChanged, &completed,
                                         [&, c](ChromecastConnection::State state) {
                                             if (state != ChromecastConnection::State::Connected)
                                                 return;
                                             c->sendLoad(url, contentType, title);
                                             completed.fire();
                                         });
    c->launch();

    // Tells the two ways of ending the wait apart, since both fire the same OneShot.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may end the wait up to 5 % early
    QObject::connect(&timer, &QTimer::timeout, &completed, [&] {
        timedOut = true;
        completed.fire();
    });
    Clock::start(timer, kCastTimeout);
    co_await completed.wait();
    timer.stop();
    // A later Connected change on the kept connection must not send LOAD a second time.
    QObject::disconnect(subscription);

    if (timedOut) {
        connection->close();
        throw TimeoutException(kTimeoutMessage);
    }
    // Left open so the receiver goes on playing; it goes away when the receiver ends it.
    ChromecastConnection *kept = connection.release();
    // With the application as parent, a connection still open at exit is destroyed with it.
    kept->setParent(QCoreApplication::instance());
    ++g_open;
    QObject::connect(kept, &ChromecastConnection::stateChanged, kept, [kept](ChromecastConnection::State s) {
        if (s == ChromecastConnection::State::Closed)
            kept->deleteLater();
    });
    QObject::connect(kept, &QObject::destroyed, [] { --g_open; });
    // The connection may have closed before the handler above was attached, and then no further
    // signal would come. Calling deleteLater() twice is harmless.
    if (kept->state() == ChromecastConnection::State::Closed)
        kept->deleteLater();
}

int ChromecastCastService::openConnectionCount()
{
    return g_open;
}

QString ChromecastCastService::guessContentType(const QString &url)
{
    const QString u = url.toLower();
    // Manifests are matched anywhere in the URL, so "a.m3u8?x=1" still counts as HLS.
    if (u.contains(QLatin1String(".m3u8")))
        return QStringLiteral("application/x-mpegURL");
    if (u.contains(QLatin1String(".mpd")))
        return QStringLiteral("application/dash+xml");
    if (u.endsWith(QLatin1String(".webm")))
        return QStringLiteral("video/webm");
    if (u.endsWith(QLatin1String(".mkv")))
        return QStringLiteral("video/x-matroska");
    return QStringLiteral("video/mp4");
}
