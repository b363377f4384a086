#pragma once
#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

// Opens a URL with the desktop (browser, file manager). Returns false when nothing could open it.
// Only http, https, mailto and file URLs are opened. Tests replace the opener with setOverride.
class UrlOpener {
public:
    static QCoro::Task<bool> open(QUrl url);
    static bool canOpen(const QUrl &url);
    static void setOverride(std::function<bool(const QUrl &)> opener); // empty restores
};
