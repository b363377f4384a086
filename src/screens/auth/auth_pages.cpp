/*
 * Looks up the snack bar host from an object of the calling page and hands the bar over; without a
 * host nothing is shown and the caller gets false instead of an error.
 */
#include "screens/auth/auth_pages.h"
#include "theme/app_theme.h"
#include "toolkit/snack_bar_host.h"

namespace AuthPages {
QUrl logoSource()
{
    return AppTheme::logoSource();
}

bool showSnackBar(const QObject *from, const QString &text, const QColor &background, int durationMs)
{
    auto *host = SnackBarHost::of(from);
    if (!host)
        return false;
    host->showText(text, background, durationMs);
    return true;
}

bool showSnackBar(const QObject *from, SnackBar bar)
{
    auto *host = SnackBarHost::of(from);
    if (!host)
        return false;
    host->show(std::move(bar));
    return true;
}
} // namespace AuthPages
