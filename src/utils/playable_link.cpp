/*
 * Sorts a link by scheme first, and by the file system only when it has no scheme marker.
 */
#include "utils/playable_link.h"

#include <QFileInfo>
#include <QUrl>

bool isPlayableLink(const std::optional<QString> &link)
{
    if (!link || link->isEmpty())
        return false;
    const QUrl url(*link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    // Other text with "://" stops here, before it is tried as a path.
    if (link->contains(QLatin1String("://")))
        return false;
    const QFileInfo file(*link);
    return file.isAbsolute() && file.exists() && file.isFile();
}
