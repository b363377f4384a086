/*
 * Backs the page that blocks an outdated program: it asks for the installer link to be opened, or
 * ends the process. openDownload spawns _openDownload, which fills _manualUrl only when opening
 * fails, and the view then shows that text.
 */
#include "screens/update_required_screen.h"
#include "utils/errors.h"
#include "toolkit/task.h"
#include "toolkit/url_opener.h"
#include "utils/log.h"

#include <QCoreApplication>

namespace {
// Empty by default, which makes exitApp call QCoreApplication::exit.
std::function<void(int)> &exitOverride()
{
    static std::function<void(int)> f;
    return f;
}
} // namespace

UpdateRequiredScreenState::UpdateRequiredScreenState(UpdateCheckResult result, QObject *parent)
    : QObject(parent), _result(std::move(result))
{}

QString UpdateRequiredScreenState::body()
{
    return QStringLiteral("Tesmora'in yeni bir sürümü mevcut. Devam etmek için uygulamayı güncellemeniz gerekiyor.");
}

void UpdateRequiredScreenState::openDownload()
{
    spawn(_openDownload());
}

QCoro::Task<void> UpdateRequiredScreenState::_openDownload()
{
    const QUrl url(_result.effectiveDownloadUrl());
    auto self = mounted(this);
    bool opened = false;
    try {
        // When canOpen is false, open isn't called. That case, a false from open and an exception
        // all leave opened false and lead to the manual link.
        opened = UrlOpener::canOpen(url) && co_await UrlOpener::open(url);
    } catch (...) {
        qCWarning(lcUpdate).noquote() << "the installer link could not be opened:"
                                      << errorText(std::current_exception());
    }
    if (!self || opened)
        co_return;
    // The screen stays; the user copies the link instead.
    _manualUrl = url.toString();
    emit changed();
}

void UpdateRequiredScreenState::exitApp()
{
    if (exitOverride())
        exitOverride()(0);
    else
        QCoreApplication::exit(0);
}

void UpdateRequiredScreenState::setExitForTesting(std::function<void(int)> exit)
{
    exitOverride() = std::move(exit);
}
