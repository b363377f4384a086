#pragma once
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// Recognises file-host share links and turns a share page into the direct link of its file.
// Stateless: every resolution fetches the page again.
//
// The host is the `mediafireDomain` setting: a domain ("mediafire.com"), optionally with a port
// and a path prefix ("127.0.0.1:8443/share/", the reference backend's stand-in). A share link is
// an http(s) URL on that host or a subdomain of it (and on that port and under that path when the
// setting names them); a direct link must be https on that host or a subdomain (and port).
class MediafireService {
public:
    static bool isMediafireUrl(const QString &url);
    // The direct file link, or none for anything that is not a share page with a usable link.
    // Never throws.
    static QCoro::Task<std::optional<QString>> extractVideoUrl(QString pageUrl);

    // The link a share page's body names (the page answered from `pageUrl`), or none.
    static std::optional<QString> linkFromPage(const QByteArray &utf8Html, const QString &pageUrl);
    // Decompresses a body by its Content-Encoding ("gzip", "deflate", "identity" or none).
    static std::optional<QByteArray> decodeBody(const QByteArray &body, const QByteArray &contentEncoding);
};
