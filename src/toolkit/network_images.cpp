#include "toolkit/network_images.h"

#include "utils/bounded_reply.h"
#include "utils/memory.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickAsyncImageProvider>
#include <QQuickImageResponse>
#include <QStandardPaths>
#include <QThreadStorage>

#include <algorithm>

namespace {
// The factory is called from the image loader's own thread too.
QMutex g_mutex;
std::function<QSslConfiguration()> g_provider;

class ImageNetworkAccessManager : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        if (request.url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            request.setSslConfiguration(NetworkImages::sslConfiguration());
        if (op == GetOperation) {
            // Pictures do not change under their address: a cached copy is used without asking.
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
            // A stalled server ends in the failure picture rather than an endless spinner.
            if (request.transferTimeout() == 0)
                request.setTransferTimeout(30000);
        }
        // Qt's image loader reads the whole answer once it has finished: it gets one that fails
        // instead of finishing past the cap.
        return BoundedReply::capped(QNetworkAccessManager::createRequest(op, request, outgoingData),
                                    NetworkImages::maximumPictureBytes);
    }
};

// Picture answers rarely say how long they stay fresh; without that the client would ask the
// server again every time. A cached picture counts as fresh for a week.
class PictureDiskCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;
    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override
    {
        QNetworkCacheMetaData m = metaData;
        if (!m.expirationDate().isValid())
            m.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(7));
        return QNetworkDiskCache::prepare(m);
    }
};

class Factory : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager *create(QObject *parent) override
    {
        auto *manager = new ImageNetworkAccessManager(parent);
        auto *cache = new PictureDiskCache(manager);
        cache->setCacheDirectory(NetworkImages::cacheDirectory());
        cache->setMaximumCacheSize(NetworkImages::maximumCacheSize);
        manager->setCache(cache);
        return manager;
    }
};
// Fill modes as QML's Image numbers them.
enum Fill { Stretch = 0, Fit = 1, Crop = 2 };

// Where a picture of `source` pixels goes in a box of `box` device pixels: the size of the
// picture cut out (`out`, the box's shape) and the size the picture is scaled to (`drawn`). Never
// above the picture's own pixels: a box larger than that gets the picture at its own density,
// and the view stretches it the rest of the way.
struct Layout {
    QSize out, drawn;
};

Layout layoutFor(QSize source, QSize box, int fill)
{
    if (fill != Fit && fill != Crop)
        return {box, box};
    const qreal sx = qreal(box.width()) / source.width(), sy = qreal(box.height()) / source.height();
    qreal s = fill == Fit ? std::min(sx, sy) : std::max(sx, sy);
    const qreal k = s > 1 ? 1 / s : 1;
    s *= k;
    auto sized = [](qreal w, qreal h) { return QSize(std::max(1, qRound(w)), std::max(1, qRound(h))); };
    return {sized(box.width() * k, box.height() * k), sized(source.width() * s, source.height() * s)};
}

// The picture in `data` cut to a rounded rectangle (see NetworkImages::rounded); null when it
// cannot be decoded.
QImage cutPicture(QByteArray data, QSize box, qreal radius, int fill)
{
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize known = reader.size();
    Layout layout;
    if (known.isValid() && !known.isEmpty()) {
        // Decoded straight at the drawn size (the JPEG decoder scales while it decodes), and for a
        // crop only the part that shows.
        layout = layoutFor(known, box, fill);
        reader.setScaledSize(layout.drawn);
        if (fill == Crop)
            reader.setScaledClipRect(QRect(QPoint((layout.drawn.width() - layout.out.width()) / 2,
                                                  (layout.drawn.height() - layout.out.height()) / 2),
                                           layout.out));
    }
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    if (!known.isValid() || known.isEmpty()) {
        layout = layoutFor(picture.size(), box, fill);
        picture = picture.scaled(layout.drawn, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (fill == Crop)
            picture = picture.copy(QRect(QPoint((layout.drawn.width() - layout.out.width()) / 2,
                                                (layout.drawn.height() - layout.out.height()) / 2),
                                         layout.out));
    }
    const QSize out = layout.out;
    const QRectF frame(QPointF(0, 0), out);
    // A fitted picture is centred in the frame; a cropped one fills it already.
    const QRectF target
        = fill == Fit ? QRectF(QPointF((out.width() - picture.width()) / 2.0, (out.height() - picture.height()) / 2.0),
                               picture.size())
                      : frame;
    const qreal scale = qreal(out.width()) / box.width();
    const qreal r = std::min({radius * scale, out.width() / 2.0, out.height() / 2.0});
    QPainterPath corners;
    corners.addRoundedRect(frame, r, r);
    QPainterPath area;
    area.addRect(target);

    QImage result(out, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QBrush brush(picture);
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y())
                           .scale(target.width() / picture.width(), target.height() / picture.height()));
    painter.fillPath(corners.intersected(area), brush);
    painter.end();
    return result;
}

// One rounded picture: fetched through the loader thread's own client (the program's factory,
// so the same disk cache and trust store), decoded and cut when it has arrived. Lives in the
// image loader's thread, which deletes it after `finished`; a cancel aborts the transfer, which
// ends in `finished` as well.
class RoundedPictureResponse : public QQuickImageResponse {
public:
    RoundedPictureResponse(const QString &id, QNetworkAccessManager *manager)
    {
        // "<width>x<height>/<radius>/<fill mode>/<address, base64url>"
        const QStringList parts = id.split(QLatin1Char('/'));
        const QStringList size = parts.value(0).split(QLatin1Char('x'));
        _box = QSize(size.value(0).toInt(), size.value(1).toInt());
        _radius = parts.value(1).toDouble();
        _fill = parts.value(2).toInt();
        _url = QUrl::fromEncoded(QByteArray::fromBase64(parts.value(3).toLatin1(), QByteArray::Base64UrlEncoding));
        if (parts.size() != 4 || _box.isEmpty() || !_url.isValid()) {
            _error = QStringLiteral("Invalid rounded picture: %1").arg(id);
            emit finished();
            return;
        }
        _reply = manager->get(QNetworkRequest(_url));
        connect(_reply, &QNetworkReply::finished, this, &RoundedPictureResponse::arrived);
    }

    ~RoundedPictureResponse() override
    {
        if (_reply) {
            _reply->disconnect(this);
            _reply->abort();
            _reply->deleteLater();
        }
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(_image);
    }
    QString errorString() const override { return _error; }
    void cancel() override
    {
        if (_reply)
            _reply->abort();
    }

private:
    void arrived()
    {
        QNetworkReply *reply = _reply;
        _reply = nullptr;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            _error = reply->errorString();
            if (_error.isEmpty())
                _error = QStringLiteral("Cannot load: %1").arg(_url.toString());
        } else {
            _image = cutPicture(reply->readAll(), _box, _radius, _fill);
            if (_image.isNull())
                _error = QStringLiteral("Error decoding: %1").arg(_url.toString());
        }
        emit finished();
    }

    QSize _box;
    qreal _radius = 0;
    int _fill = Stretch;
    QUrl _url;
    QPointer<QNetworkReply> _reply;
    QImage _image;
    QString _error;
};

class RoundedPictureProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &) override
    {
        // Called in the engine's image loader thread; each such thread gets a client of its own
        // (a client belongs to one thread), deleted when the thread ends.
        static QThreadStorage<QNetworkAccessManager *> managers;
        if (!managers.hasLocalData())
            managers.setLocalData(NetworkImages::factory()->create(nullptr));
        return new RoundedPictureResponse(id, managers.localData());
    }
};
} // namespace

namespace {
// Tells every engine's singleton when the flag turns.
class CoveredNotifier : public QObject {
    Q_OBJECT
public:
    static CoveredNotifier *instance()
    {
        static CoveredNotifier *notifier = new CoveredNotifier;
        return notifier;
    }
signals:
    void changed();
};
} // namespace

NetworkImages::NetworkImages(QObject *parent) : QObject(parent)
{
    connect(CoveredNotifier::instance(), &CoveredNotifier::changed, this, &NetworkImages::coveredReleasedChanged);
}

bool NetworkImages::coveredPicturesReleased()
{
    return ::coveredPicturesReleased();
}

void NetworkImages::setCoveredReleased(bool on)
{
    const bool was = coveredPicturesReleased();
    setCoveredPicturesReleased(on);
    if (coveredPicturesReleased() != was)
        emit CoveredNotifier::instance()->changed();
}

QUrl NetworkImages::roundedUrl(const QUrl &url, QSize pixels, qreal radius, int fillMode)
{
    if (url.isEmpty() || pixels.isEmpty())
        return {};
    return QUrl(QStringLiteral("image://%1/%2x%3/%4/%5/%6")
                    .arg(QLatin1String(roundedProviderId))
                    .arg(pixels.width())
                    .arg(pixels.height())
                    .arg(radius, 0, 'f', 2)
                    .arg(fillMode)
                    .arg(QString::fromLatin1(
                        url.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))));
}

QQmlImageProviderBase *NetworkImages::newRoundedProvider()
{
    return new RoundedPictureProvider;
}

QUrl NetworkImages::safeUrl(const QString &url)
{
    const QUrl parsed(url.trimmed(), QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return {};
    const QString scheme = parsed.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ? parsed : QUrl();
}

void NetworkImages::setSslConfiguration(const QSslConfiguration &configuration)
{
    setSslConfigurationProvider([configuration] { return configuration; });
}

void NetworkImages::setSslConfigurationProvider(std::function<QSslConfiguration()> provider)
{
    QMutexLocker lock(&g_mutex);
    g_provider = std::move(provider);
}

QSslConfiguration NetworkImages::sslConfiguration()
{
    std::function<QSslConfiguration()> provider;
    {
        QMutexLocker lock(&g_mutex);
        provider = g_provider;
    }
    return provider ? provider() : QSslConfiguration::defaultConfiguration();
}

QQmlNetworkAccessManagerFactory *NetworkImages::factory()
{
    static Factory *factory = new Factory;
    return factory;
}

QString NetworkImages::cacheDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/tesmora/images");
}

#include "network_images.moc"
