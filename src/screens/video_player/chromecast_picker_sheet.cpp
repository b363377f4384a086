/*
 * Searches for cast receivers and sends the video to the one picked. openFromPage chooses and
 * checks the URL, open pushes the sheet with its state and starts the search, and a chosen row
 * goes through castTo to _castTo. Both service calls are fetched through services(), so g_services
 * replaces them together. A successful cast closes the sheet, while a failed one leaves it open
 * with its list.
 */
#include "screens/video_player/chromecast_picker_sheet.h"

#include "services/playback/chromecast_cast_service.h"
#include "utils/errors.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"

namespace {
std::optional<ChromecastSheetServices> g_services;

ChromecastSheetServices services()
{
    return g_services ? *g_services : ChromecastSheetServices::real();
}
} // namespace

ChromecastSheetServices ChromecastSheetServices::real()
{
    return {[] { return ChromecastCastService::discover(); },
            [](ChromecastDevice d, QString url, QString title) {
                return ChromecastCastService::playUrlOnDevice(std::move(d), std::move(url), std::move(title));
            }};
}

// kTooltip is an inline variable defined in the included header, ahead of this line, so it is
// initialized before it is copied here.
const QString ChromecastPickerSheetState::kHeading = ChromecastPickerSheet::kTooltip;
const QString ChromecastPickerSheetState::kRefreshTooltip = QStringLiteral("Yeniden ara");
const QString ChromecastPickerSheetState::kHint = QStringLiteral(
    "Chromecast veya Google TV ile aynı Wi\u2011Fi ağında olun. Bazı video sunucuları TV oynatmayı engelleyebilir.");
const QString ChromecastPickerSheetState::kSearchErrorPrefix = QStringLiteral("Arama hatası: ");
const QString ChromecastPickerSheetState::kNoDevices = QStringLiteral(
    "Cihaz bulunamadı. Windows\u2019ta \u201cÖzel ağlar\u201d / güvenlik duvarında yerel ağa izin verin.");
const QString ChromecastPickerSheetState::kSentPrefix = QStringLiteral("Gönderildi: ");
const QString ChromecastPickerSheetState::kCastErrorPrefix = QStringLiteral("Cast hatası: ");

ChromecastPickerSheetState::ChromecastPickerSheetState(QString videoUrl, QString title,
                                                       QPointer<SnackBarHost> snackBars, QObject *parent)
    : QObject(parent), _videoUrl(std::move(videoUrl)), _title(std::move(title)), _snackBars(std::move(snackBars))
{}

QVariantList ChromecastPickerSheetState::deviceRows() const
{
    // The busy row is found by displayName, the same key castTo compares before it ignores a tap.
    QVariantList rows;
    if (!_devices)
        return rows;
    for (const ChromecastDevice &d : *_devices)
        rows << QVariantMap {{"displayName", d.displayName},
                             {"endpoint", d.address.toString() + ':' + QString::number(d.port)},
                             {"busy", _connectingDeviceName && *_connectingDeviceName == d.displayName}};
    return rows;
}

bool ChromecastPickerSheetState::showList() const
{
    // An unset _devices means that no search has delivered a result; an empty list means that one
    // finished and found nothing.
    return !_isScanning && !_scanError && _devices && !_devices->isEmpty();
}

QString ChromecastPickerSheetState::message() const
{
    // Scanning is tested first, then the error, then the empty list. Once a search has ended,
    // message is non-empty exactly when showList is false.
    if (_isScanning)
        return {};
    if (_scanError)
        return kSearchErrorPrefix + *_scanError;
    if (!_devices || _devices->isEmpty())
        return kNoDevices;
    return {};
}

void ChromecastPickerSheetState::scan()
{
    // _isScanning can't serve as this test: it starts as true so that a new sheet shows the search
    // state at once, and the first scan would then be refused.
    if (_searchRunning)
        return;
    spawn(_scan());
}

QCoro::Task<void> ChromecastPickerSheetState::_scan()
{
    _searchRunning = true;
    _isScanning = true;
    _scanError.reset();
    // Dropping the old list also makes castTo ignore rows until the new search has delivered.
    _devices.reset();
    emit changed();
    const ShownGuard shown = ShownGuard::of(this);
    QPointer<ChromecastPickerSheetState> self(this);
    std::optional<QList<ChromecastDevice>> found;
    std::optional<QString> error;
    try {
        // The temporary from services() lives until the end of this full expression, suspension
        // included, so the std::function outlasts the search it started.
        found = co_await services().discover();
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (!self || !shown)
        co_return;
    _searchRunning = false;
    _isScanning = false;
    // found is unset only after a caught exception, so the else branch has an error text to store.
    if (found)
        _devices = std::move(found);
    else
        _scanError = error;
    emit changed();
}

void ChromecastPickerSheetState::castTo(int row)
{
    if (!_devices || row < 0 || row >= _devices->size())
        return;
    // Copied, because a new scan resets _devices while the cast may still be running.
    const ChromecastDevice device = _devices->at(row);
    if (_connectingDeviceName && *_connectingDeviceName == device.displayName)
        return;
    // Only a device this sheet's own search resolved, handed on unchanged.
    spawn(_castTo(device));
}

QCoro::Task<void> ChromecastPickerSheetState::_castTo(ChromecastDevice device)
{
    _connectingDeviceName = device.displayName;
    emit changed();
    const ShownGuard shown = ShownGuard::of(this);
    QPointer<ChromecastPickerSheetState> self(this);
    // Held in a local because close() may end this object's life before the snack bar is shown.
    QPointer<SnackBarHost> snacks = _snackBars;
    std::optional<QString> error;
    try {
        co_await services().play(device, _videoUrl, _title);
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (!self || !shown)
        co_return;
    if (!error) {
        close();
        if (snacks)
            snacks->showText(kSentPrefix + device.displayName);
        co_return;
    }
    // The row stops being busy, so the same device can be tried again.
    _connectingDeviceName.reset();
    emit changed();
    if (snacks)
        snacks->showText(kCastErrorPrefix + *error);
}

void ChromecastPickerSheetState::close()
{
    closeRouteOf(this);
}

namespace ChromecastPickerSheet {
QString urlToCast(const QString &resolvedVideoUrl, const QString &videoUrl)
{
    return resolvedVideoUrl.isEmpty() ? videoUrl : resolvedVideoUrl;
}

bool canCastUrl(const QString &url)
{
    // A local path such as "C:\film.mkv" fails here, which hides the cast button and makes
    // openFromPage show kNeedsHttp.
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

bool canChromecast(const QString &resolvedVideoUrl, const QString &videoUrl)
{
    return canCastUrl(urlToCast(resolvedVideoUrl, videoUrl));
}

bool offersCastButton(bool isTrailer, const QString &resolvedVideoUrl, const QString &videoUrl)
{
    return !isTrailer && canChromecast(resolvedVideoUrl, videoUrl);
}

Route::Future open(Navigator *navigator, const QString &videoUrl, const QString &title)
{
    auto *state = new ChromecastPickerSheetState(videoUrl, title, navigator->snackBarHost());
    Route::Options o;
    o.name = QStringLiteral("chromecastSheet");
    o.source = QUrl(kSource);
    o.state = state;
    o.opaque = false;
    Route::Future closed = navigator->push(new Route(std::move(o)));
    // Started after the push, so that _scan takes its ShownGuard when the state's route is already
    // on the navigator.
    state->scan();
    return closed;
}

// The arguments are taken by value, since the coroutine waits until the sheet closes and may
// outlive the caller's strings.
QCoro::Task<void> openFromPage(QPointer<QObject> page, QString resolvedVideoUrl, QString videoUrl, QString title)
{
    if (!page)
        co_return;
    const QString url = urlToCast(resolvedVideoUrl, videoUrl);
    const ShownGuard shown = ShownGuard::of(page);
    Navigator *navigator = Navigator::of(page);
    // Checked before the navigator, so the notice for an unsuitable URL doesn't depend on there
    // being one.
    if (!canCastUrl(url)) {
        if (shown)
            if (SnackBarHost *snacks = SnackBarHost::of(page))
                snacks->showText(kNeedsHttp, QColor(0xFF323232), 4000);
        co_return;
    }
    if (!navigator || !shown)
        co_return;
    co_await open(navigator, url, title);
}

void setServicesForTesting(std::optional<ChromecastSheetServices> services)
{
    g_services = std::move(services);
}
} // namespace ChromecastPickerSheet
