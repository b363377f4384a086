#pragma once
#include <QObject>
#include <QSize>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <QtQml/qqmlregistration.h>

class QQmlImageProviderBase;
class QQmlNetworkAccessManagerFactory;

// The caching network-image view's network access: every QML engine the toolkit prepares loads
// its network pictures through a client with a disk cache (a picture is fetched once and then
// drawn from the cache, in every view that shows it) and with the program's trust store, which
// the backend transport hands over when it builds its client.
//
// In QML, `NetworkImages.safe(url)` is the picture URL a view may load: only http and https
// addresses; anything else (file:, qrc:, data:, blanks) gives an empty URL, and the view shows
// its placeholder.
//
// `NetworkImages.rounded(url, pixels, radius, fillMode)` is the address of that picture already
// cut to a rounded rectangle of `pixels` (device pixels, the size the view covers on its screen)
// with corners of `radius` device pixels, laid in as `fillMode` (Image.Stretch, PreserveAspectFit
// or PreserveAspectCrop) lays it. The engines' image provider "rounded" fetches it through the
// same cached network access, decodes it at that size (never above the picture's own pixels)
// and cuts it, in the image loader's thread: one picture of the drawn size in memory, and none
// of the render paths needs an effect or an offscreen layer for the corners.
//
// `NetworkImages.coveredReleased` is true while some navigator holds a page that gives back the
// pictures of the pages it hides (the player's): a picture whose place is hidden then loads
// nothing and holds nothing, and loads again (from the disk cache) once its place shows.
class NetworkImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool coveredReleased READ coveredReleased NOTIFY coveredReleasedChanged)

public:
    explicit NetworkImages(QObject *parent = nullptr);

    bool coveredReleased() const { return coveredPicturesReleased(); }
    static bool coveredPicturesReleased();
    // Counted: each navigator says when it starts and stops holding such a page.
    static void setCoveredReleased(bool on);

    Q_INVOKABLE QUrl safe(const QString &url) const { return safeUrl(url); }
    static QUrl safeUrl(const QString &url);
    Q_INVOKABLE QUrl rounded(const QUrl &url, QSize pixels, qreal radius, int fillMode) const
    {
        return roundedUrl(url, pixels, radius, fillMode);
    }
    // Empty for an empty address or an empty size.
    static QUrl roundedUrl(const QUrl &url, QSize pixels, qreal radius, int fillMode);

    // The TLS configuration (trust store) of picture requests; the default one until set.
    static void setSslConfiguration(const QSslConfiguration &configuration);
    // The same, asked for at the first picture request (may be called on the loader's thread).
    static void setSslConfigurationProvider(std::function<QSslConfiguration()> provider);
    static QSslConfiguration sslConfiguration();

    // The factory the toolkit installs on its engines (process-wide, never deleted).
    static QQmlNetworkAccessManagerFactory *factory();
    // A new provider of rounded pictures, for QQmlEngine::addImageProvider (which owns it).
    static constexpr const char *roundedProviderId = "rounded";
    static QQmlImageProviderBase *newRoundedProvider();
    // Where the pictures are cached: the user's cache folder + "/images".
    static QString cacheDirectory();
    static constexpr qint64 maximumCacheSize = 200LL * 1024 * 1024;
    // The most of one picture answer held in memory: posters and backdrops are a few hundred KB,
    // the largest originals a few MB. A longer answer is aborted and the view shows its failure.
    static constexpr qint64 maximumPictureBytes = 32LL * 1024 * 1024;

signals:
    void coveredReleasedChanged();
};
