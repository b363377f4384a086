#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Build-time settings. The values are compiled in from the build configuration; nothing in the
// program may show, log or write them.
class AppConfig {
public:
    // Backend: base URL (scheme and host, no trailing slash), API key, request-signing secret.
    static QString apiBaseUrl();
    static QString apiKey();
    static QString signingSecret();
    // TMDB credentials.
    static QString tmdbApiKey();
    static QString tmdbReadAccessToken();

    // The trusted backend certificate (PEM bytes); empty when the build embeds none.
    static QByteArray backendCertificatePem();

    // Development builds only: PEM of one more certificate the update check and the TMDB client
    // trust besides the system roots (the reference backend's stand-ins). Empty otherwise.
    static QByteArray devExtraTrustPem();

    // The program's version (the build's project version), e.g. "1.0.0".
    static QString applicationVersion();

    // Further settings supplied with the program.
    static QString updateSourceUrl();      // folder URL of the version file, no trailing slash
    static QString installerPrefix();      // installer file name prefix
    static QString tmdbApiBaseUrl();       // e.g. https://api.themoviedb.org/3
    static QString tmdbImageBaseUrl();     // scheme and host of the image service
    static QString mediafireDomain();      // substring that marks a share link
    static QStringList videoSiteDomains(); // the video site's CDN domain, then its own domain
    static QString videoSiteOrigin();      // sent as Referer/Origin for that site's streams

    // All settings as one value, for tests that need to change some of them.
    struct Values {
        QString apiBaseUrl;
        QString apiKey;
        QString signingSecret;
        QString tmdbApiKey;
        QString tmdbReadAccessToken;
        QByteArray backendCertificatePem;
        QByteArray devExtraTrustPem;
        QString updateSourceUrl;
        QString installerPrefix;
        QString tmdbApiBaseUrl;
        QString tmdbImageBaseUrl;
        QString mediafireDomain;
        QStringList videoSiteDomains;
        QString videoSiteOrigin;
    };
    // The compiled-in values, whatever is overridden.
    static Values builtIn();
    // The values in effect (the override when one is set).
    static Values current();
    // Test seam: every accessor answers from `values` until resetForTesting().
    // Typical use: auto v = AppConfig::builtIn(); v.apiBaseUrl = server.baseUrl();
    //              AppConfig::overrideForTesting(v);
    static void overrideForTesting(const Values &values);
    static void resetForTesting();
};
