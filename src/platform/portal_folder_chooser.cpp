#include "platform/portal_folder_chooser.h"

#include "utils/errors.h"
#include "utils/log.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <qcoro/qcorosignal.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

std::optional<QDBusConnection> &testBus()
{
    static std::optional<QDBusConnection> bus;
    return bus;
}

const QString kNotLocal = QStringLiteral("Masaüstünün klasör seçicisi bir yerel klasör vermedi");
const QString kBadPath = QStringLiteral("Masaüstünün klasör seçicisi geçersiz bir klasör yolu verdi");

// The folder of the portal's answer as a path of this machine: a file URI without a host (or
// "localhost") whose decoded path is absolute and holds no NUL and no "..", normalised. Anything
// else is refused, not repaired: the file system reads a path only up to a NUL, and ".." names a
// folder other than the one the chooser showed.
QString localFolder(const QString &uri)
{
    const QUrl url(uri);
    if (!url.isValid() || url.scheme() != QLatin1String("file")
        || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        throw PlainException(kNotLocal);
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0'))
        || path.split(QLatin1Char('/')).contains(QLatin1String("..")))
        throw PlainException(kBadPath);
    return QDir::cleanPath(path);
}

// Receives the Response signal of one request object, for as long as it lives.
class ResponseReceiver : public QObject {
    Q_OBJECT
public:
    ResponseReceiver(QDBusConnection bus, QString path) : _bus(std::move(bus)) { listen(std::move(path)); }
    ~ResponseReceiver() override { stop(); }

    void listen(QString path)
    {
        stop();
        _path = std::move(path);
        if (!superseded)
            _bus.connect(kService, _path, kRequestInterface, QStringLiteral("Response"), this,
                         SLOT(onResponse(uint, QVariantMap)));
    }
    const QString &path() const { return _path; }

    // A later request replaces this one: its chooser is closed (once the portal has named the
    // request object), anything it still answers is ignored, and its caller hears "cancelled".
    void supersede()
    {
        if (answered)
            return;
        answered = true;
        superseded = true;
        response = 1;
        stop();
        if (requested)
            closeRequest();
        // Not from here: the caller resumes and deletes this receiver.
        QMetaObject::invokeMethod(this, &ResponseReceiver::done, Qt::QueuedConnection);
    }
    void closeRequest()
    {
        _bus.send(QDBusMessage::createMethodCall(kService, _path, kRequestInterface, QStringLiteral("Close")));
    }

    bool requested = false; // the portal has named the request object (path())
    bool answered = false;
    bool superseded = false;
    uint response = 2;
    QVariantMap results;

Q_SIGNALS:
    void done();

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap &values)
    {
        if (answered)
            return;
        answered = true;
        response = code;
        results = values;
        Q_EMIT done();
    }

private:
    void stop()
    {
        if (!_path.isEmpty())
            _bus.disconnect(kService, _path, kRequestInterface, QStringLiteral("Response"), this,
                            SLOT(onResponse(uint, QVariantMap)));
    }

    QDBusConnection _bus;
    QString _path;
};

} // namespace

void PortalFolderChooser::setBusForTesting(std::optional<QDBusConnection> bus)
{
    testBus() = std::move(bus);
}

QString PortalFolderChooser::windowHandle(QWindow *window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

QCoro::Task<PortalFolderChooser::Answer> PortalFolderChooser::chooseFolder(QString title, QString parentWindow,
                                                                           QString currentFolder)
{
    QDBusConnection bus = testBus() ? *testBus() : QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return Answer {};

    // The answer comes as a signal of a request object whose path the token names: listen there
    // before asking, so that an answer sent at once is not missed.
    const QString token
        = QStringLiteral("tesmora_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    const QString sender = bus.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
    const auto receiver = std::make_unique<ResponseReceiver>(
        bus, QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
    // One chooser at a time: an answer to an earlier request must not replace this one's.
    static QPointer<ResponseReceiver> open;
    if (open)
        open->supersede();
    open = receiver.get();

    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.FileChooser"),
                                                       QStringLiteral("OpenFile"));
    QVariantMap options {
        {QStringLiteral("handle_token"), token},
        {QStringLiteral("directory"), true},
        {QStringLiteral("modal"), false},
        {QStringLiteral("multiple"), false},
        {QStringLiteral("accept_label"), QStringLiteral("Seç")},
    };
    if (!currentFolder.isEmpty() && QFileInfo(currentFolder).isDir()) // a NUL-terminated byte string
        options.insert(QStringLiteral("current_folder"),
                       QByteArray(QFile::encodeName(QFileInfo(currentFolder).absoluteFilePath()) + '\0'));
    call << parentWindow << title << options;
    const auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call, 20000));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        qCDebug(lcToolkit) << "no file chooser portal:" << reply.error().name();
        co_return Answer {};
    }
    // A portal older than the token names its request object itself.
    if (const QString handle = reply.value().path(); handle != receiver->path())
        receiver->listen(handle);
    receiver->requested = true;
    if (receiver->superseded) { // while the call was on its way
        receiver->closeRequest();
        co_return Answer {Outcome::Cancelled, {}};
    }
    if (!receiver->answered)
        co_await qCoro(receiver.get(), &ResponseReceiver::done);

    if (receiver->response == 1)
        co_return Answer {Outcome::Cancelled, {}};
    if (receiver->response != 0)
        throw PlainException(QStringLiteral("Masaüstünün klasör seçicisi yanıt vermedi"));
    const QStringList uris = receiver->results.value(QStringLiteral("uris")).toStringList();
    if (uris.isEmpty())
        throw PlainException(kNotLocal);
    co_return Answer {Outcome::Chosen, localFolder(uris.constFirst())};
}

#include "portal_folder_chooser.moc"
