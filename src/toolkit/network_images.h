#pragma once
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <functional>
#include <QtQml/qqmlregistration.h>

class QQmlNetworkAccessManagerFactory;

// The caching network-image view's network access: every QML engine the toolkit prepares loads
// its network pictures through a client with a disk cache (a picture is fetched once and then
// drawn from the cache, in every view that shows it) and with the program's trust store, which
// the backend transport hands over when it builds its client.
//
// In QML, `NetworkImages.safe(url)` is the picture URL a view may load: only http and https
// addresses; anything else (file:, qrc:, data:, blanks) gives an empty URL, and the view shows
// its placeholder.
class NetworkImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit NetworkImages(QObject *parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QUrl safe(const QString &url) const { return safeUrl(url); }
    static QUrl safeUrl(const QString &url);

    // The TLS configuration (trust store) of picture requests; the default one until set.
    static void setSslConfiguration(const QSslConfiguration &configuration);
    // The same, asked for at the first picture request (may be called on the loader's thread).
    static void setSslConfigurationProvider(std::function<QSslConfiguration()> provider);
    static QSslConfiguration sslConfiguration();

    // The factory the toolkit installs on its engines (process-wide, never deleted).
    static QQmlNetworkAccessManagerFactory *factory();
    // Where the pictures are cached: the user's cache folder + "/images".
    static QString cacheDirectory();
    static constexpr qint64 maximumCacheSize = 200LL * 1024 * 1024;
};
