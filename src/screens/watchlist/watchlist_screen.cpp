#include "screens/watchlist/watchlist_screen.h"

#include "providers/app_states.h"
#include "providers/content_provider.h"
#include "providers/watchlist_provider.h"
#include "screens/routes.h"
#include "theme/app_theme.h"
#include "toolkit/frame_callbacks.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "widgets/content_card.h"

#include <QQuickWindow>
#include <QTimer>

WatchlistScreenState::WatchlistScreenState(QObject *parent) : QObject(parent)
{
    _watchlist = watchlist();
    if (_watchlist)
        connect(_watchlist, &WatchlistProvider::changed, this, &WatchlistScreenState::notifyChanged);
    // After the first frame the list is loaded again (not waited for).
    QTimer::singleShot(0, this, [this] {
        afterNextFrameOrNextTurn(_view ? _view->window() : nullptr, this, [this] {
            if (WatchlistProvider *w = watchlist())
                spawn(w->loadWatchlist());
        });
    });
}

void WatchlistScreenState::attachView(QQuickItem *view)
{
    _view = view;
}

WatchlistProvider *WatchlistScreenState::watchlist() const
{
    if (_watchlist)
        return _watchlist;
    auto *states = AppStates::current();
    return states ? qobject_cast<WatchlistProvider *>(states->get(QStringLiteral("WatchlistProvider"))) : nullptr;
}

ContentProvider *WatchlistScreenState::catalogue() const
{
    auto *states = AppStates::current();
    return states ? qobject_cast<ContentProvider *>(states->get(QStringLiteral("ContentProvider"))) : nullptr;
}

void WatchlistScreenState::notifyChanged()
{
    ++_revision;
    emit changed();
}

// ---- Tables

QStringList WatchlistScreenState::tabs()
{
    return {QStringLiteral("Tümü"), QStringLiteral("Filmler"), QStringLiteral("Diziler"), QStringLiteral("Animeler")};
}

QString WatchlistScreenState::emptyTitle(int tab)
{
    switch (tab) {
    case 1:
        return QStringLiteral("Film eklenmemiş");
    case 2:
        return QStringLiteral("Dizi eklenmemiş");
    case 3:
        return QStringLiteral("Anime eklenmemiş");
    default:
        return QStringLiteral("İzleme listeniz boş");
    }
}

QString WatchlistScreenState::emptyHint(int tab)
{
    switch (tab) {
    case 1:
        return QStringLiteral("Sevdiğiniz filmleri buraya ekleyin");
    case 2:
        return QStringLiteral("Takip ettiğiniz dizileri buraya ekleyin");
    case 3:
        return QStringLiteral("Anime koleksiyonunuzu oluşturun");
    default:
        return QStringLiteral("Favori içeriklerinizi kalp ikonuna tıklayarak ekleyin");
    }
}

WatchlistGridBand WatchlistScreenState::gridBand(double windowWidth)
{
    if (windowWidth < 600)
        return {2, 0.62, 160};
    if (windowWidth < 800)
        return {3, 0.65, 160};
    if (windowWidth < 1100)
        return {4, 0.67, 160};
    if (windowWidth < 1500)
        return {5, 0.70, 180};
    return {6, 0.72, 200};
}

QVariantMap WatchlistScreenState::gridBandFor(double windowWidth)
{
    const WatchlistGridBand b = gridBand(windowWidth);
    return {{QStringLiteral("columns"), b.columns},
            {QStringLiteral("aspect"), b.aspect},
            {QStringLiteral("cardWidth"), b.cardWidth}};
}

QString WatchlistScreenState::viewStateFor(bool loading, bool empty)
{
    if (loading)
        return QStringLiteral("loading");
    return empty ? QStringLiteral("empty") : QStringLiteral("grid");
}

int WatchlistScreenState::stat(const char *key) const
{
    const WatchlistProvider *w = watchlist();
    return w ? w->getWatchlistStats().value(QString::fromLatin1(key), 0).toInt() : 0;
}

// ---- Tabs

QList<WatchlistItem> WatchlistScreenState::entries(int tab) const
{
    const WatchlistProvider *w = watchlist();
    if (!w)
        return {};
    switch (tab) {
    case 1:
        return w->getWatchlistByCategory(ContentType::movie);
    case 2:
        return w->getWatchlistByCategory(ContentType::series);
    case 3:
        return w->getWatchlistByCategory(ContentType::anime);
    default:
        return w->items();
    }
}

QVariantMap WatchlistScreenState::tabView(int tab) const
{
    static const char16_t *icons[] = {u"bookmark_border", u"movie", u"tv", u"auto_awesome"};
    const WatchlistProvider *w = watchlist();
    const QList<WatchlistItem> list = entries(tab);
    QVariantList cells;
    for (const WatchlistItem &item : list)
        cells.append(QVariantMap {{QStringLiteral("card"), ContentCardRules::cardData(item.content())},
                                  {QStringLiteral("hasNote"), item.note().has_value()},
                                  {QStringLiteral("note"), item.note().value_or(QString())}});
    return {
        {QStringLiteral("state"), viewStateFor(w && w->isLoading(), list.isEmpty())},
        {QStringLiteral("emptyTitle"), emptyTitle(tab)},
        {QStringLiteral("emptyHint"), emptyHint(tab)},
        {QStringLiteral("emptyIcon"), QString::fromUtf16(icons[qBound(0, tab, 3)])},
        {QStringLiteral("cells"), cells},
    };
}

// ---- Removal

void WatchlistScreenState::askRemove(int tab, int index)
{
    const QList<WatchlistItem> list = entries(tab);
    if (index < 0 || index >= list.size())
        return;
    _pendingRemoval = list.at(index).content();
    notifyChanged();
}

void WatchlistScreenState::cancelRemove()
{
    _pendingRemoval.reset();
    notifyChanged();
}

void WatchlistScreenState::confirmRemove()
{
    if (!_pendingRemoval)
        return;
    const Content content = *_pendingRemoval;
    _pendingRemoval.reset();
    notifyChanged();
    spawn(_removeFromWatchlist(content));
}

QCoro::Task<void> WatchlistScreenState::_removeFromWatchlist(Content content)
{
    auto self = mounted(this);
    QPointer<WatchlistProvider> w = watchlist();
    if (!w)
        co_return;
    // The message waits for the outcome: a failed write keeps the entry and says so.
    const bool removed = co_await w->removeFromWatchlist(content.id(), content.type());
    if (!self)
        co_return;
    SnackBarHost *host = SnackBarHost::of(anchor());
    if (!host)
        co_return;
    SnackBar bar;
    bar.text = removed ? removedText(content.title()) : removeFailedText(content.title());
    bar.background = removed ? QColor(0xFFD32F2F) : AppTheme::darkTheme().error;
    bar.durationMs = 4000;
    bar.floating = true;
    host->show(bar);
}

// ---- Opening an entry

void WatchlistScreenState::openEntry(int tab, int index)
{
    const QList<WatchlistItem> list = entries(tab);
    if (index >= 0 && index < list.size())
        spawn(_navigateToDetail(list.at(index).content()));
}

namespace {
void pushDetail(Navigator *nav, const Content &content)
{
    switch (content.type()) {
    case ContentType::anime:
        nav->push(Routes::animeDetail(content, std::nullopt));
        break;
    case ContentType::series:
        nav->push(Routes::seriesDetail(content, std::nullopt));
        break;
    case ContentType::movie:
        nav->push(Routes::movieDetail(content, std::nullopt, std::nullopt));
        break;
    }
}
} // namespace

QCoro::Task<void> WatchlistScreenState::_navigateToDetail(Content stored)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(anchor());
    QPointer<ContentProvider> p = catalogue();
    bool failed = false;
    try {
        std::optional<Content> details;
        if (p) {
            switch (stored.type()) {
            case ContentType::anime:
                details = co_await p->getAnimeDetails(stored.id());
                break;
            case ContentType::series:
                details = co_await p->getSeriesDetails(stored.id());
                break;
            case ContentType::movie:
                details = co_await p->getMovieDetails(stored.id());
                break;
            }
        }
        Content open = stored;
        if (details) {
            const bool hasCasts = details->casts() && !details->casts()->empty();
            const bool hasTmdb = details->tmdbId() && *details->tmdbId() > 0;
            open = details->copyWith(hasCasts ? details->casts() : stored.casts(),
                                     hasTmdb ? details->tmdbId() : stored.tmdbId());
        }
        if (!self || !shown)
            co_return;
        if (auto *nav = Navigator::of(anchor()))
            pushDetail(nav, open);
    } catch (...) {
        failed = true;
    }
    if (failed && self && shown) {
        if (auto *nav = Navigator::of(self->anchor()))
            pushDetail(nav, stored);
    }
}
