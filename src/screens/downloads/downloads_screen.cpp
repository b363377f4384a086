/*
 * Turns download records into what the downloads page shows and passes the user's button presses
 * on to the provider. A provider change is re-emitted as changed, which makes syncList rebuild the
 * selected tab's cards and hand them to the list model, while tabViews computes its maps on every
 * read. Removing and clearing first store a question in _confirm and start after confirm. Provider
 * calls and file opening run as spawned coroutines, so code that touches this object after an
 * await first checks that it still exists. The provider is held weakly and may be null, in which
 * case lists are empty and actions do nothing.
 */
#include "screens/downloads/downloads_screen.h"

#include "models/content.h"
#include "platform/file_reveal.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "utils/errors.h"
#include "toolkit/frame_callbacks.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/log.h"

#include <QFileInfo>

const QString DownloadsScreenState::kOpenError = QStringLiteral("Dosya açılırken hata: ");
const QString DownloadsScreenState::kMissingFile = QStringLiteral("Dosya bulunamadı");
const QString DownloadsScreenState::kNoFileManager
    = QStringLiteral("Klasörü açabilecek bir dosya yöneticisi bulunamadı");

namespace {
// Gives null when there is no current AppStates or when the registered object is not a
// DownloadProvider; the constructor accepts that null.
DownloadProvider *rootProvider()
{
    auto *states = AppStates::current();
    return states ? qobject_cast<DownloadProvider *>(states->get(QStringLiteral("DownloadProvider"))) : nullptr;
}
} // namespace

DownloadsScreenState::DownloadsScreenState(QObject *parent) : DownloadsScreenState(rootProvider(), parent)
{}

DownloadsScreenState::DownloadsScreenState(DownloadProvider *provider, QObject *parent)
    : QObject(parent), _provider(provider), _list(new DownloadListModel(this))
{
    // syncList is connected to changed here, before outside listeners can connect. Qt calls slots
    // in connection order, so a direct listener to changed finds the model already up to date.
    if (_provider)
        connect(_provider, &DownloadProvider::changed, this, &DownloadsScreenState::changed);
    connect(this, &DownloadsScreenState::changed, this, &DownloadsScreenState::syncList);
    // No signal has fired yet, so records the provider already holds are brought in by hand.
    syncList();
}

void DownloadsScreenState::syncList()
{
    // The model receives the tab's records even while an error or a load is reported; the kind set
    // by tabView tells the page which view applies.
    QList<QVariantMap> cards;
    for (const DownloadItemPtr &item : listFor(_currentTab))
        cards.append(cardFor(*item));
    _list->sync(cards);
}

QStringList DownloadsScreenState::tabLabels()
{
    return {QStringLiteral("Tümü"), QStringLiteral("Aktif"), QStringLiteral("Tamamlanan"), QStringLiteral("Başarısız")};
}

void DownloadsScreenState::setCurrentTab(int tab)
{
    // Accepts 0 to 3 (All to Failed). Returning early for the current tab also avoids a needless
    // changed, which would rebuild the cards.
    if (tab == _currentTab || tab < All || tab > Failed)
        return;
    // This signal also refills the list model through syncList, so _currentTab has to be set
    // before it.
    _currentTab = tab;
    emit changed();
}

QList<DownloadItemPtr> DownloadsScreenState::listFor(int tab) const
{
    if (!_provider)
        return {};
    switch (tab) {
    case Active:
        return _provider->activeDownloads();
    case Completed:
        return _provider->completedDownloads();
    case Failed:
        return _provider->failedDownloads();
    default:
        return _provider->downloads();
    }
}

bool DownloadsScreenState::showClear() const
{
    return _provider && !_provider->completedDownloads().isEmpty();
}

QString DownloadsScreenState::clearLabel() const
{
    // Three completed downloads give "Temizle (3)"; none, or no provider, gives an empty label,
    // matching showClear being false.
    const int n = _provider ? int(_provider->completedDownloads().size()) : 0;
    return n > 0 ? QStringLiteral("Temizle (%1)").arg(n) : QString();
}

QString DownloadsScreenState::emptyText(int tab)
{
    switch (tab) {
    case Active:
        return QStringLiteral("Aktif indirme yok");
    case Completed:
        return QStringLiteral("Tamamlanan indirme yok");
    case Failed:
        return QStringLiteral("Başarısız indirme yok");
    default:
        return QStringLiteral("Henüz indirme yok");
    }
}

// Chooses one kind per tab in a fixed order: an error wins over loading, and loading wins over the
// records. Rows are filled for "list" alone, so records already known are left out of this map
// during an error or a load.
QVariantMap DownloadsScreenState::tabView(int tab) const
{
    static const QStringList icons {QStringLiteral("download"), QStringLiteral("downloading"),
                                    QStringLiteral("download_done"), QStringLiteral("error_outline")};
    QVariantMap view;
    view[QStringLiteral("emptyText")] = emptyText(tab);
    // The icons follow the order of the Tab enum. value() returns an empty string for an index
    // outside the list, where at() would assert.
    view[QStringLiteral("emptyIcon")] = icons.value(tab);
    const QString error = _provider ? _provider->error() : QString();
    QString kind;
    QVariantList rows;
    if (!error.isEmpty()) {
        kind = QStringLiteral("error");
        view[QStringLiteral("errorText")] = QStringLiteral("Hata: ") + error;
    } else if (_provider && _provider->isLoading()) {
        kind = QStringLiteral("loading");
    } else {
        const auto items = listFor(tab);
        kind = items.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
        for (const auto &item : items)
            rows.append(cardFor(*item));
    }
    view[QStringLiteral("kind")] = kind;
    view[QStringLiteral("rows")] = rows;
    return view;
}

QVariantList DownloadsScreenState::tabViews() const
{
    QVariantList out;
    // Runs in enum order, so position n in the result belongs to tab n and to label n of
    // tabLabels.
    for (int tab = All; tab <= Failed; ++tab)
        out.append(tabView(tab));
    return out;
}

QString DownloadsScreenState::statusText(DownloadStatus status)
{
    switch (status) {
    case DownloadStatus::pending:
        return QStringLiteral("Bekliyor");
    case DownloadStatus::downloading:
        return QStringLiteral("İndiriliyor");
    case DownloadStatus::completed:
        return QStringLiteral("Tamamlandı");
    case DownloadStatus::failed:
        return QStringLiteral("Başarısız");
    case DownloadStatus::paused:
        return QStringLiteral("Duraklatıldı");
    case DownloadStatus::cancelled:
        return QStringLiteral("İptal Edildi");
    }
    // Reached just for a value outside the enumerators, as each case above returns.
    return {};
}

QColor DownloadsScreenState::statusColor(DownloadStatus status)
{
    // QColor built from a 32-bit value ignores the alpha byte, so these colours are opaque
    // whatever their first two hex digits say.
    switch (status) {
    case DownloadStatus::pending:
        return QColor(0xFFFF9800); // orange
    case DownloadStatus::downloading:
        return QColor(0xFF2196F3); // blue
    case DownloadStatus::completed:
        return QColor(0xFF4CAF50); // green
    case DownloadStatus::failed:
        return QColor(0xFFF44336); // red
    case DownloadStatus::paused:
        return QColor(0xFFFFEB3B); // yellow
    case DownloadStatus::cancelled:
        return QColor(0xFF9E9E9E); // grey
    }
    return QColor(0xFF9E9E9E);
}

QString DownloadsScreenState::badgeText(const QString &contentType)
{
    // A text that is not a known content type gives an empty badge, while badgeColor still returns
    // its translucent white for it.
    const std::optional<ContentType> type = contentTypeFromText(contentType);
    return type ? contentTypeLabel(*type) : QString();
}

QColor DownloadsScreenState::badgeColor(const QString &contentType)
{
    if (contentType == QLatin1String("movie"))
        return QColor(0xFF6366F1);
    if (contentType == QLatin1String("series"))
        return QColor(0xFF10B981);
    if (contentType == QLatin1String("anime"))
        return QColor(0xFFF59E0B);
    // Goes through fromRgbF because the integer constructor would drop the 0.54 alpha.
    return QColor::fromRgbF(1, 1, 1, 0.54f);
}

QString DownloadsScreenState::_formatDate(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Pads to two digits with zeros, so 7 becomes "07". Day 5 of month 3 at 9:07 starts with
    // "05.03." and ends with "09:07", after the conversion to local time.
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(d.day()) + QLatin1Char('.') + two(d.month()) + QLatin1Char('.') + QString::number(d.year())
           + QStringLiteral("  ") + two(t.hour()) + QLatin1Char(':') + two(t.minute());
}

QString DownloadsScreenState::rightText(const DownloadItem &item)
{
    // One decimal: a progress of 42.37 reads "42.4%". Unlike barValue, this number is not clamped.
    const QString percent = QString::number(item.progress(), 'f', 1) + QLatin1Char('%');
    if (item.status() == DownloadStatus::downloading)
        return percent + QStringLiteral("  \u2022  ") + item.formattedSpeed();
    // A completed record without an end time falls through to the percentage. cardFor uses the
    // same condition for rightDim, so the two must change together.
    if (item.status() == DownloadStatus::completed && item.endTime())
        return _formatDate(item.endTime()->value);
    return percent;
}

QStringList DownloadsScreenState::buttonsFor(DownloadStatus status)
{
    // The names are the ones act compares against, so a new button needs an entry in both. A
    // running download gets pause, stop, delete; a pending one stop, delete; a failed or cancelled
    // one just delete.
    QStringList out;
    if (status == DownloadStatus::downloading)
        out << QStringLiteral("pause");
    if (status == DownloadStatus::paused)
        out << QStringLiteral("resume");
    if (status == DownloadStatus::downloading || status == DownloadStatus::pending)
        out << QStringLiteral("stop");
    if (status == DownloadStatus::completed)
        out << QStringLiteral("openFolder");
    out << QStringLiteral("delete");
    return out;
}

// Builds the complete card from the record's present values. DownloadListModel finds the row by
// "id" and compares whole maps, so a difference in any value here is enough to update that row.
QVariantMap DownloadsScreenState::cardFor(const DownloadItem &item)
{
    // Progress is in percent and the bar wants 0 to 1: 45 gives 0.45, 130 is held at 1.0 and a
    // negative value at 0.
    const double value = item.progress() / 100.0;
    return {{QStringLiteral("id"), item.id()},
            {QStringLiteral("title"), item.title()},
            {QStringLiteral("posterUrl"), item.posterUrl()},
            {QStringLiteral("badgeText"), badgeText(item.contentType())},
            {QStringLiteral("badgeColor"), badgeColor(item.contentType())},
            {QStringLiteral("statusText"), statusText(item.status())},
            {QStringLiteral("statusColor"), statusColor(item.status())},
            {QStringLiteral("barValue"), value > 1 ? 1.0 : (value < 0 ? 0.0 : value)},
            {QStringLiteral("sizeText"),
             item.formattedDownloadedSize() + QStringLiteral(" / ") + item.formattedTotalSize()},
            {QStringLiteral("rightText"), rightText(item)},
            {QStringLiteral("rightDim"), item.status() == DownloadStatus::completed && item.endTime().has_value()},
            {QStringLiteral("buttons"), buttonsFor(item.status())}};
}

QString DownloadsScreenState::confirmHeading() const
{
    switch (_confirm) {
    case Confirm::Remove:
        return QStringLiteral("İndirmeyi Sil");
    case Confirm::Clear:
        return QStringLiteral("Tamamlananları Temizle");
    default:
        return {};
    }
}

QString DownloadsScreenState::confirmMessage() const
{
    switch (_confirm) {
    case Confirm::Remove:
        return QStringLiteral("Bu indirmeyi silmek istediğinizden emin misiniz?");
    case Confirm::Clear:
        return QStringLiteral("Tüm tamamlanan indirmeleri silmek istediğinizden emin misiniz?");
    default:
        return {};
    }
}

QString DownloadsScreenState::confirmLabel() const
{
    switch (_confirm) {
    case Confirm::Remove:
        return QStringLiteral("Sil");
    case Confirm::Clear:
        return QStringLiteral("Temizle");
    default:
        return {};
    }
}

// Searches the provider's full list rather than the selected tab, and returns null when the record
// has gone since the card was drawn.
DownloadItemPtr DownloadsScreenState::find(const QString &id) const
{
    if (!_provider)
        return nullptr;
    for (const auto &r : _provider->downloads())
        if (r->id() == id)
            return r;
    return nullptr;
}

void DownloadsScreenState::showError(const QString &text)
{
    // Looks for a host from this object first, then from the attached view. If neither leads to
    // one, the message is dropped.
    SnackBarHost *host = SnackBarHost::of(this);
    if (!host && _view)
        host = SnackBarHost::of(_view);
    if (host)
        host->showText(text, QColor(0xFFEF4444), 4000);
}

void DownloadsScreenState::attachView(QQuickItem *view)
{
    _view = view;
    // A null view passes a null window. The view is kept in _view first, so a load that fails
    // later can reach a snack bar through it.
    afterNextFrameOrNextTurn(view ? view->window() : nullptr, this, [this] { spawn(_loadDownloads()); });
}

QCoro::Task<void> DownloadsScreenState::_loadDownloads()
{
    // Taken before the first await, because the page may be destroyed while the load is pending;
    // members may be touched afterwards only if this still holds.
    auto alive = mounted(this);
    _loadStarted = true;
    QPointer<DownloadProvider> provider = _provider;
    if (!provider)
        co_return;
    try {
        co_await provider->loadDownloads();
    } catch (...) {
        if (alive)
            showError(DownloadProvider::kLoadError + errorText(std::current_exception()));
    }
}

void DownloadsScreenState::retry()
{
    if (!_provider)
        return;
    // tabView ranks an error above everything else, so the old one is cleared before the new load
    // starts.
    _provider->clearError();
    spawn(_loadDownloads());
}

void DownloadsScreenState::refresh()
{
    // A second pull while one is running is ignored; the flag falls again when that load has
    // ended.
    if (_refreshing)
        return;
    _refreshing = true;
    emit changed();
    // The lambda captures nothing and takes the object as a parameter. Parameters are copied into
    // the coroutine frame, whereas captures would live in this temporary lambda and dangle after
    // the first suspension.
    spawn([](DownloadsScreenState *self) -> QCoro::Task<void> {
        auto alive = mounted(self);
        // _loadDownloads catches the provider's failures itself, so a failed load also reaches the
        // reset of _refreshing below.
        co_await self->_loadDownloads();
        if (!alive)
            co_return;
        self->_refreshing = false;
        emit self->changed();
    }(this));
}

namespace {
// Button actions: whatever they raise is ignored (the state object keeps its own error text).
QCoro::Task<void> ignoring(QCoro::Task<void> task)
{
    try {
        // The task is a by-value parameter, so it stays alive in this coroutine's frame until the
        // await is over.
        co_await std::move(task);
    } catch (...) {
        logIgnoredFailure(lcScreens, "a download button's action");
    }
}
} // namespace

void DownloadsScreenState::pause(const QString &id)
{
    // ignoring uses no member of this object, so unlike _loadDownloads it needs no check that the
    // page still exists.
    if (_provider)
        spawn(ignoring(_provider->pauseDownload(id)));
}

void DownloadsScreenState::resume(const QString &id)
{
    if (_provider)
        spawn(ignoring(_provider->resumeDownload(id)));
}

void DownloadsScreenState::stop(const QString &id)
{
    if (_provider)
        spawn(ignoring(_provider->cancelDownload(id)));
}

void DownloadsScreenState::openFolder(const QString &id)
{
    // The path is passed by value, so the coroutine keeps its own copy even if the record is
    // removed while it waits.
    if (DownloadItemPtr r = find(id))
        spawn(_openFile(r->savePath()));
}

QCoro::Task<void> DownloadsScreenState::_openFile(QString savePath)
{
    auto alive = mounted(this);
    try {
        // Also false for a directory. Throwing here and below leads both failures to the one
        // catch, which adds the kOpenError prefix and shows them.
        if (!QFileInfo(savePath).isFile())
            throw PlainException(kMissingFile);
        // No file manager answered: the folder is opened instead, and when nothing takes it either
        // the user is told.
        const bool shown = co_await FileReveal::showInFolder(savePath);
        if (!shown) {
            const bool opened = co_await FileReveal::openFolder(QFileInfo(savePath).absolutePath());
            if (!opened)
                throw PlainException(kNoFileManager);
        }
    } catch (...) {
        if (alive)
            showError(kOpenError + errorText(std::current_exception()));
    }
}

void DownloadsScreenState::askRemove(const QString &id)
{
    // There is one slot for a question, so asking again replaces the open one. Nothing is removed
    // until confirm runs.
    _confirm = Confirm::Remove;
    _confirmId = id;
    emit changed();
}

void DownloadsScreenState::act(const QString &button, const QString &id)
{
    // Names must match buttonsFor exactly; an unknown name does nothing. "delete" merely opens the
    // question.
    if (button == QLatin1String("pause"))
        pause(id);
    else if (button == QLatin1String("resume"))
        resume(id);
    else if (button == QLatin1String("stop"))
        stop(id);
    else if (button == QLatin1String("openFolder"))
        openFolder(id);
    else if (button == QLatin1String("delete"))
        askRemove(id);
}

void DownloadsScreenState::askClear()
{
    _confirm = Confirm::Clear;
    _confirmId.clear();
    emit changed();
}

void DownloadsScreenState::dismissConfirm()
{
    if (_confirm == Confirm::None)
        return;
    _confirm = Confirm::None;
    _confirmId.clear();
    emit changed();
}

void DownloadsScreenState::confirm()
{
    // Both values are copied first because dismissConfirm resets them. With no question open, what
    // is None and neither branch below runs.
    const Confirm what = _confirm;
    const QString id = _confirmId;
    dismissConfirm(); // the dialog closes first, then the action starts
    if (!_provider)
        return;
    if (what == Confirm::Remove)
        spawn(ignoring(_provider->removeDownload(id)));
    else if (what == Confirm::Clear)
        spawn(ignoring(_provider->clearCompletedDownloads()));
}
