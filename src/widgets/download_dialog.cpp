/*
 * Runs the download dialog from opening to the hand-over of one download. open() pushes the page
 * and then asks for the default folder; selectPath() may replace that folder after a write probe,
 * and startDownload() passes it on with the dialog's arguments. These steps are coroutines sharing
 * _selectedFolder, _picks and _isStarting. The object or its page can go away during a wait, so
 * they check for that before touching members or showing anything. Property changes reach QML
 * through the one signal changed().
 */
#include "widgets/download_dialog.h"

#include "models/content.h"
#include "platform/portal_folder_chooser.h"
#include "providers/download_provider.h"
#include "utils/errors.h"
#include "toolkit/folder_picker.h"
#include "toolkit/known_folders.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"

#include <QColor>
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>

const QString DownloadDialogState::kPickerTitle = QStringLiteral("İndirme klasörünü seçin");
const QString DownloadDialogState::kNoFolder = QStringLiteral("Lütfen bir klasör seçin");
const QString DownloadDialogState::kNotWritable = QStringLiteral("Seçilen klasöre yazma izni yok: ");
const QString DownloadDialogState::kPickerError = QStringLiteral("Klasör seçilirken hata: ");
const QString DownloadDialogState::kStarted = QStringLiteral(" indirmeye başladı");

// Provider and snack bar host are held through QPointer, as either may be destroyed before the
// dialog; later uses test them for null.
DownloadDialogState::DownloadDialogState(DownloadDialogArgs args, DownloadProvider *provider,
                                         QPointer<SnackBarHost> snackBars, QObject *parent)
    : QObject(parent), _args(std::move(args)), _provider(provider), _snackBars(std::move(snackBars))
{}

QString DownloadDialogState::typeLabelFor(const QString &contentType)
{
    // A type text that is not recognised falls back to the general word "İçerik".
    const std::optional<ContentType> type = contentTypeFromText(contentType);
    return type ? contentTypeLabel(*type) : QStringLiteral("İçerik");
}

QString DownloadDialogState::episodeLine() const
{
    // Episode number "5" gives "Bölüm 5"; without a number the line is empty.
    return _args.episodeNumber ? QStringLiteral("Bölüm ") + *_args.episodeNumber : QString();
}

namespace {
// The desktop's own folder chooser when its portal answers, else the in-app picker.
QCoro::Task<std::optional<QString>> pickFolder(QObject *context, QString title, QString proposed)
{
    // The context may be destroyed while the portal's chooser is open, and the in-app picker below
    // needs it.
    const QPointer<QObject> alive(context);
    // An overridden picker skips the portal altogether.
    if (!FolderPicker::overridden()) {
        Route *route = Route::of(context);
        QQuickWindow *window = route && route->item() ? route->item()->window() : nullptr;
        const auto answer
            = co_await PortalFolderChooser::chooseFolder(title, PortalFolderChooser::windowHandle(window), proposed);
        if (answer.outcome == PortalFolderChooser::Outcome::Chosen)
            co_return std::optional<QString>(answer.folder);
        // A cancel is a final answer and must not open a second picker. An outcome that is neither
        // chosen nor cancelled goes on to the in-app picker.
        if (answer.outcome == PortalFolderChooser::Outcome::Cancelled || !alive)
            co_return std::nullopt;
    }
    co_return co_await FolderPicker::pick(context, title, proposed);
}
} // namespace

bool DownloadDialogState::stillShown() const
{
    // Made without a page (tests), the dialog counts as shown while it exists.
    Route *route = Route::of(this);
    return !route || route->isMounted();
}

void DownloadDialogState::snack(const QString &text, bool success)
{
    if (_snackBars)
        _snackBars->showText(text, success ? QColor(0xFF4CAF50) : QColor(0xFFEF4444), 4000);
}

void DownloadDialogState::close()
{
    closeRouteOf(this);
}

QCoro::Task<void> DownloadDialogState::_loadDefaultPath()
{
    auto alive = mounted(this);
    QPointer<DownloadProvider> provider = _provider;
    QString folder;
    try {
        // Thrown inside the try, so a missing provider ends in the same temporary folder as a
        // failing one.
        if (!provider)
            throw StateError(QStringLiteral("DownloadProvider is not registered"));
        folder = co_await provider->getDownloadDirectory();
    } catch (...) {
        folder = KnownFolders::temporary() + QStringLiteral("/Tesmora/Downloads"); // not created here
    }
    // Members may be touched only after this check, since the object can be gone once the wait
    // ends.
    if (!alive)
        co_return;
    _selectedFolder = folder;
    if (stillShown())
        emit changed();
}

void DownloadDialogState::probeWritable(const QString &folder)
{
    const QString path = folder + QStringLiteral("/test_write_permission.tmp");
    QFile probe(path);
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw PlainException(path + QStringLiteral(": ") + probe.errorString());
    const bool written = probe.write("test") == 4;
    // Read before close() and remove(), which can change the file's error text.
    const QString writeError = probe.errorString();
    probe.close();
    // A failed write still tries to delete its file, so that the probe leaves nothing in the
    // user's folder.
    if (!written) {
        QFile::remove(path);
        throw PlainException(path + QStringLiteral(": ") + writeError);
    }
    // A folder where the probe file cannot be deleted counts as not writable.
    if (!probe.remove())
        throw PlainException(path + QStringLiteral(": ") + probe.errorString());
}

void DownloadDialogState::selectPath()
{
    spawn(_selectPath());
}

QCoro::Task<void> DownloadDialogState::_selectPath()
{
    auto alive = mounted(this);
    // Only the latest "Seç" may choose: a picker still open from an earlier one answers too late.
    const quint64 pick = ++_picks;
    std::optional<QString> chosen;
    try {
        // The picker starts at the current folder, or gets an empty proposal while none is set.
        chosen = co_await pickFolder(this, kPickerTitle, _selectedFolder.value_or(QString()));
    } catch (...) {
        if (alive && pick == _picks && stillShown())
            snack(kPickerError + errorText(std::current_exception()), false);
        co_return;
    }
    // After two presses the first call holds 1 while _picks is 2, so its answer is dropped. A
    // cancelled picker gives no value and leaves the folder as it was.
    if (!alive || pick != _picks || !chosen)
        co_return;
    try {
        probeWritable(*chosen);
    } catch (...) {
        if (stillShown())
            snack(kNotWritable + errorText(std::current_exception()), false);
        co_return;
    }
    if (!stillShown())
        co_return;
    // Set only after the probe has passed; a refused folder leaves the earlier choice in place.
    _selectedFolder = chosen;
    emit changed();
}

void DownloadDialogState::startDownload()
{
    if (_isStarting)
        return;
    spawn(_startDownload());
}

QCoro::Task<void> DownloadDialogState::_startDownload()
{
    // Checked before _isStarting is set, so the button stays usable after the message.
    if (!_selectedFolder) {
        snack(kNoFolder, false);
        co_return;
    }
    // Repeated here because _startDownload() is public and can be called without startDownload().
    if (_isStarting)
        co_return;
    auto alive = mounted(this);
    _isStarting = true;
    emit changed();
    // Local copies live in the coroutine's frame, so they can be used after the wait even if this
    // object is gone.
    QPointer<DownloadProvider> provider = _provider;
    QPointer<SnackBarHost> snacks = _snackBars;
    const QString title = _args.title;
    try {
        if (!provider)
            throw StateError(QStringLiteral("DownloadProvider is not registered"));
        const bool registered
            = co_await provider->addDownload(_args.title, _args.url, _args.posterUrl, _args.contentType,
                                             _args.episodeNumber, _args.seasonNumber, _selectedFolder);
        if (!alive)
            co_return;
        if (!registered) {
            // The state object's own failure: say so and stay open rather than report a success.
            if (stillShown())
                snack(provider ? provider->error() : QString(), false);
        } else if (stillShown()) {
            // Closing may end this object, so the success message uses only the local snacks and
            // title. _isStarting stays set on this path, which keeps a second start out while the
            // page leaves.
            close();
            if (snacks)
                snacks->showText(title + kStarted, QColor(0xFF4CAF50), 4000);
            co_return;
        }
    } catch (...) {
        if (alive && stillShown())
            snack(DownloadProvider::kAddError + errorText(std::current_exception()), false);
    }
    if (!alive)
        co_return;
    // Reached after a failure, or when the page was no longer shown; the dialog can then start
    // again.
    _isStarting = false;
    if (stillShown())
        emit changed();
}

namespace DownloadDialog {
Route *open(Navigator *navigator, DownloadDialogArgs args, DownloadProvider *provider)
{
    // The navigator is used without a test and must not be null.
    auto *state = new DownloadDialogState(std::move(args), provider, navigator->snackBarHost());
    Route::Options o;
    o.name = QStringLiteral("downloadDialog");
    o.source = QUrl(kSource);
    o.state = state;
    o.opaque = false;
    auto *route = new Route(std::move(o));
    navigator->push(route);
    // Not waited for: the page is returned at once, and folderText gives its waiting text until a
    // folder is set.
    spawn(state->_loadDefaultPath());
    return route;
}
} // namespace DownloadDialog
