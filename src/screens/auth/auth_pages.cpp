#include "screens/auth/auth_pages.h"
#include "toolkit/snack_bar_host.h"

#include <QFile>

namespace AuthPages {
QUrl logoSource()
{
    static const QString resource = QStringLiteral(":/Tesmora/assets/images/logo.png");
    return QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl();
}

bool showSnackBar(const QObject *from, const QString &text, const QColor &background, int durationMs)
{
    auto *host = SnackBarHost::of(from);
    if (!host)
        return false;
    host->showText(text, background, durationMs);
    return true;
}
} // namespace AuthPages
