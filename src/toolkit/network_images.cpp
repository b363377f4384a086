#include "toolkit/network_images.h"

#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QQmlNetworkAccessManagerFactory>
#include <QStandardPaths>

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
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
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
} // namespace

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
