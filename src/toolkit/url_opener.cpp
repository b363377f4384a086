/*
 * Hands a URL to the desktop, or to a replacement opener when one is set, once its validity and
 * scheme have been checked.
 */
#include "toolkit/url_opener.h"

#include <QDesktopServices>

namespace {
std::function<bool(const QUrl &)> &override_()
{
    static std::function<bool(const QUrl &)> f;
    return f;
}
} // namespace

bool UrlOpener::canOpen(const QUrl &url)
{
    static const QStringList schemes {"http", "https", "mailto", "file"};
    return url.isValid() && schemes.contains(url.scheme().toLower());
}

QCoro::Task<bool> UrlOpener::open(QUrl url)
{
    if (!canOpen(url))
        co_return false;
    // Checked after canOpen(), so an override is not asked about a refused URL.
    if (override_())
        co_return override_()(url);
    co_return QDesktopServices::openUrl(url);
}

void UrlOpener::setOverride(std::function<bool(const QUrl &)> opener)
{
    override_() = std::move(opener);
}
