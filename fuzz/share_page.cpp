// The share-page link finder on any page body, and the body decoder on any compressed body.
#include "fuzz_common.h"
#include "services/downloads/mediafire_service.h"

#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const QString page = QStringLiteral("https://www.mediafire.com/file/abc123/clip.mp4/file");
    if (const std::optional<QString> link = MediafireService::linkFromPage(body, page)) {
        // Only a direct https link on the file host is ever handed on.
        const QUrl url(*link);
        require(url.isValid() && url.scheme() == QLatin1String("https"));
        const QString host = url.host();
        require(host == QLatin1String("mediafire.com") || host.endsWith(QLatin1String(".mediafire.com")));
    }
    for (const char *encoding : {"gzip", "deflate", "identity", "", "br"}) {
        if (const auto decoded = MediafireService::decodeBody(body, encoding))
            MediafireService::linkFromPage(*decoded, page);
    }
    return 0;
}
