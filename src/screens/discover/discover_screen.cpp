/*
 * Keeps the state of a three-tab catalogue page and turns the user's choices into lists for the
 * view. A filter choice or tab tap first rebuilds from the lists the provider already holds, then
 * asks the backend for a new one; the provider's change signal leads back to rebuild(), which
 * refreshes the shown lists and notifies the view. The first load runs in order: home data,
 * genres, then all three content types. Coroutines check after their waits that the state still
 * exists before they touch it.
 */
#include "screens/discover/discover_screen.h"

#include "providers/app_states.h"
#include "providers/content_provider.h"
#include "screens/routes.h"
#include "services/core/api_service.h"
#include "utils/clock.h"
#include "toolkit/frame_callbacks.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "widgets/content_card.h"

#include <QQuickWindow>
#include <QTimer>
#include <algorithm>

using namespace std::chrono_literals;

namespace {
const QString kAll = QStringLiteral("Tümü");

// Tests two different things: that the state object still exists, and that its page is still
// shown. The pointer must be taken before the wait.
template<typename Ptr> bool alive(const Ptr &self, const ShownGuard &shown)
{
    return self && shown;
}
} // namespace

DiscoverScreenState::DiscoverScreenState(QObject *parent) : QObject(parent)
{
    // Gives the genre menu its one neutral entry until the backend's genres arrive.
    for (const QString &tab : contentTypes())
        _genresByType.insert(tab, {kAll});
    _catalogue = catalogue();
    if (_catalogue)
        connect(_catalogue, &ContentProvider::changed, this, &DiscoverScreenState::rebuild);
    // The view attaches itself while it is completed; the initial load follows its first frame.
    QTimer::singleShot(0, this, [this] {
        // With no view attached by then a null window is passed. The state is the context object
        // of both steps.
        afterNextFrameOrNextTurn(_view ? _view->window() : nullptr, this, [this] { spawn(_loadInitialData()); });
    });
    // Fills the lists from whatever the provider already holds, without waiting for the initial
    // load.
    rebuild();
}

void DiscoverScreenState::attachView(QQuickItem *view)
{
    _view = view;
}

ContentProvider *DiscoverScreenState::catalogue() const
{
    if (_catalogue)
        return _catalogue;
    // Looks the provider up anew when none was found at construction or it has since been
    // destroyed. The result can still be null, so callers test it.
    auto *states = AppStates::current();
    return states ? qobject_cast<ContentProvider *>(states->get(QStringLiteral("ContentProvider"))) : nullptr;
}

bool DiscoverScreenState::isShown() const
{
    // Takes a new guard at each call, so it answers for this moment; the coroutines instead keep
    // one taken before their wait.
    return bool(ShownGuard::of(anchor()));
}

// ---- Fixed tables

QStringList DiscoverScreenState::contentTypes()
{
    return {QStringLiteral("Filmler"), QStringLiteral("Diziler"), QStringLiteral("Animeler")};
}

QStringList DiscoverScreenState::years()
{
    QStringList list {kAll};
    // Counts down, so the newest year follows "Tümü": 2024 to 2010 gives 15 years and 16 entries.
    for (int y = 2024; y >= 2010; --y)
        list << QString::number(y);
    return list;
}

QStringList DiscoverScreenState::sortOptions()
{
    return {QStringLiteral("Popülerlik"), QStringLiteral("Yeni Eklenen"), QStringLiteral("Puan"), QStringLiteral("Yıl"),
            QStringLiteral("Başlık")};
}

QString DiscoverScreenState::sortKey(const QString &sort)
{
    if (sort == QStringLiteral("Popülerlik"))
        return QStringLiteral("views");
    if (sort == QLatin1String("Puan"))
        return QStringLiteral("vote_average");
    if (sort == QStringLiteral("Yıl"))
        return QStringLiteral("release_date");
    if (sort == QStringLiteral("Başlık"))
        return QStringLiteral("title");
    // Covers "Yeni Eklenen" and also any text not matched above.
    return QStringLiteral("created_at");
}

QString DiscoverScreenState::yearQuery(const QString &year)
{
    return year == kAll ? QString() : year;
}

ContentType DiscoverScreenState::typeOfTab(const QString &tabName)
{
    if (tabName == QLatin1String("Diziler"))
        return ContentType::series;
    if (tabName == QLatin1String("Animeler"))
        return ContentType::anime;
    // "Filmler" and any unknown name end up here.
    return ContentType::movie;
}

// The upper bounds are exclusive: a width of 799 gives 3 columns, while 800 already gives 4.
GridBand DiscoverScreenState::gridBand(double windowWidth)
{
    if (windowWidth < 600)
        return {2, 0.65, 160};
    if (windowWidth < 800)
        return {3, 0.68, 160};
    if (windowWidth < 1200)
        return {4, 0.70, 160};
    if (windowWidth < 1600)
        return {5, 0.72, 180};
    return {6, 0.75, 200};
}

QVariantMap DiscoverScreenState::gridBandFor(double windowWidth)
{
    const GridBand b = gridBand(windowWidth);
    return {{QStringLiteral("columns"), b.columns},
            {QStringLiteral("aspect"), b.aspect},
            {QStringLiteral("cardWidth"), b.cardWidth}};
}

QString DiscoverScreenState::countsText(qsizetype movies, qsizetype series, qsizetype animes)
{
    return QStringLiteral("Yüklenen içerik sayısı: %1 film, %2 dizi, %3 anime").arg(movies).arg(series).arg(animes);
}

QString DiscoverScreenState::viewStateFor(bool loading, bool filteredEmpty)
{
    // Loading wins over empty, so a list that has not arrived yet is not announced as having no
    // results.
    if (loading)
        return QStringLiteral("loading");
    return filteredEmpty ? QStringLiteral("empty") : QStringLiteral("grid");
}

// ---- Client-side filter and sort

QList<Content> DiscoverScreenState::applyFilters(QList<Content> &list, const QString &genre, const QString &year,
                                                 const QString &sort)
{
    // Tells whether out holds the result. An empty out alone would not do, as a filter that
    // matches nothing also leaves it empty.
    bool filtered = false;
    QList<Content> out;
    if (genre != kAll) {
        filtered = true;
        const QString wanted = genre.toLower();
        for (const Content &c : std::as_const(list)) {
            const bool match = std::any_of(c.genres().begin(), c.genres().end(), [&](const QString &g) {
                const QString have = g.toLower();
                // Matches in both directions and without regard to case, so "Aksiyon" finds a
                // title tagged "Aksiyon & Macera", and the longer name finds one tagged "Aksiyon".
                return have.contains(wanted) || wanted.contains(have);
            });
            if (match)
                out.append(c);
        }
    }
    bool yearOk = false;
    const int wantedYear = year.toInt(&yearOk);
    if (year != kAll && yearOk) {
        // Copies the genre result before out is cleared, so the two filters combine: a title must
        // pass both. A title without a valid date has year 0 and drops out of every year offered.
        const QList<Content> from = filtered ? out : list;
        filtered = true;
        out.clear();
        for (const Content &c : from)
            if (c.releaseDate().date().year() == wantedYear)
                out.append(c);
    }
    QList<Content> &target = filtered ? out : list;
    // Popularity and score both order by rating here, though sortKey() asks the backend for
    // different fields. "Yeni Eklenen" matches no branch and keeps the order of the list as it
    // stands. std::sort is not stable, so titles that compare equal may change places.
    if (sort == QStringLiteral("Popülerlik") || sort == QLatin1String("Puan"))
        std::sort(target.begin(), target.end(),
                  [](const Content &a, const Content &b) { return a.rating() > b.rating(); });
    else if (sort == QStringLiteral("Yıl"))
        std::sort(target.begin(), target.end(), [](const Content &a, const Content &b) {
            return a.releaseDate().date().year() > b.releaseDate().date().year();
        });
    else if (sort == QStringLiteral("Başlık"))
        std::sort(target.begin(), target.end(),
                  [](const Content &a, const Content &b) { return a.title() < b.title(); });
    return target;
}

// ---- Rebuild and views

void DiscoverScreenState::rebuild()
{
    // Freezes the tab that genreChoices() answers for, so a later swipe does not change the menu
    // until the next rebuild.
    _builtTabIndex = _tabIndex;
    // Without a provider the previous lists stay, but the revision still rises and the view is
    // still notified.
    if (ContentProvider *p = catalogue()) {
        const SharedList<Content> lists[] = {p->discoverMovies(), p->discoverSeries(), p->discoverAnimes()};
        // One set of choices applies to all three lists, not just the current tab's.
        // applyFilters() gets the list itself, so without a genre or year filter it reorders that
        // list.
        for (int i = 0; i < 3; ++i)
            _shown[i] = applyFilters(*lists[i], _selectedGenre, _selectedYear, _selectedSort);
    }
    ++_revision;
    emit changed();
}

QStringList DiscoverScreenState::genreChoices() const
{
    return _genresByType.value(contentTypes().at(_builtTabIndex), {kAll});
}

QVariantMap DiscoverScreenState::tabView(int tab) const
{
    if (tab < 0 || tab > 2)
        return {};
    const ContentProvider *p = catalogue();
    QVariantList cards;
    for (const Content &c : _shown.at(tab))
        cards.append(ContentCardRules::cardData(c));
    // The loading flag belongs to the provider, so all three tabs show it together. The counts are
    // those of the provider's lists before filtering: 100 films with 7 shown still read as 100.
    return {
        {QStringLiteral("state"), viewStateFor(p && p->isLoading(), _shown.at(tab).isEmpty())},
        {QStringLiteral("cards"), cards},
        {QStringLiteral("countsText"),
         p ? countsText(p->discoverMovies()->size(), p->discoverSeries()->size(), p->discoverAnimes()->size())
           : countsText(0, 0, 0)},
    };
}

// ---- Choices and tabs

void DiscoverScreenState::startFilterChoice()
{
    // Shows the choice at once on the titles already held; the backend's answer comes later
    // through the provider.
    rebuild();
    auto self = mounted(this);
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine,
    // whereas captures would die with the temporary lambda at the first wait.
    spawn([](QPointer<DiscoverScreenState> self) -> QCoro::Task<void> {
        co_await Clock::delay(100ms);
        // The load reads the selection when the delay ends, so after two quick choices both loads
        // use the latest values.
        if (self && self->isShown())
            self->_loadDataWithFilters();
    }(self));
}

void DiscoverScreenState::chooseGenre(const QString &genre)
{
    _selectedGenre = genre;
    startFilterChoice();
}

void DiscoverScreenState::chooseYear(const QString &year)
{
    _selectedYear = year;
    startFilterChoice();
}

void DiscoverScreenState::chooseSort(const QString &sort)
{
    _selectedSort = sort;
    startFilterChoice();
}

void DiscoverScreenState::tabTapped(int index)
{
    if (index < 0 || index > 2 || index == _tabIndex)
        return; // the tab already selected does not move the controller
    _tabIndex = index;
    // Genres differ between content types, so the choice is reset before the rebuild; year and
    // sort carry over to the new tab.
    _selectedGenre = kAll;
    rebuild();
    _checkAndLoadData();
}

void DiscoverScreenState::tabSwiped(int index)
{
    if (index >= 0 && index <= 2)
        _tabIndex = index; // no rebuild: the genre menu keeps the choices it has
}

QCoro::Task<void> DiscoverScreenState::_loadType(ContentType type)
{
    QPointer<ContentProvider> p = catalogue();
    if (!p)
        co_return;
    // Copied before the wait, so a choice made during the load does not alter this request. The
    // genre goes out as chosen, "Tümü" included, while the same word as a year becomes an empty
    // text.
    const QString genre = _selectedGenre, sort = sortKey(_selectedSort), year = yearQuery(_selectedYear);
    switch (type) {
    case ContentType::movie:
        co_await p->loadDiscoverMovies(genre, sort, year);
        break;
    case ContentType::series:
        co_await p->loadDiscoverSeries(genre, sort, year);
        break;
    case ContentType::anime:
        co_await p->loadDiscoverAnimes(genre, sort, year);
        break;
    }
}

void DiscoverScreenState::_loadDataWithFilters()
{
    // The tab index is turned into a type by way of its name, so contentTypes() and typeOfTab()
    // must agree on the spelling.
    spawn(_loadType(typeOfTab(contentTypes().at(_tabIndex))));
}

void DiscoverScreenState::_checkAndLoadData()
{
    spawn(_loadType(typeOfTab(contentTypes().at(_tabIndex))));
}

// ---- Initial load

QCoro::Task<void> DiscoverScreenState::_loadInitialData()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(anchor());
    QPointer<ContentProvider> p = catalogue();
    if (!alive(self, shown) || !p)
        co_return;
    co_await p->loadHomePageData();
    // Tested after each stage, so leaving the page stops the remaining requests from being
    // started.
    if (!alive(self, shown))
        co_return;
    co_await _loadGenresFromAPI();
    if (!alive(self, shown))
        co_return;
    co_await _loadDiscoverContent();
    // Needs only the object, not a shown page. An earlier exit leaves the flag false.
    if (self)
        _initialLoadDone = true;
}

QCoro::Task<void> DiscoverScreenState::_loadGenresFromAPI()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(anchor());
    _isLoadingGenres = true;
    // Publishes the loading flag to the view before the requests start.
    rebuild();
    ApiService &api = ApiService::instance();
    try {
        // QCoro tasks start when they are called, so the three requests overlap and the waits
        // below merely collect the answers.
        auto movies = api.getMovieGenres();
        auto series = api.getSeriesGenres();
        auto animes = api.getAnimeGenres();
        QStringList m = co_await std::move(movies);
        QStringList s = co_await std::move(series);
        QStringList a = co_await std::move(animes);
        if (!alive(self, shown))
            co_return;
        // Stored together once all three have arrived, so a failure in one leaves every menu as it
        // was. The keys must equal the names in contentTypes(), which genreChoices() looks up.
        _genresByType.insert(QStringLiteral("Filmler"), m);
        _genresByType.insert(QStringLiteral("Diziler"), s);
        _genresByType.insert(QStringLiteral("Animeler"), a);
    } catch (...) {
        if (!alive(self, shown))
            co_return; // the lists stay as they were
    }
    _isLoadingGenres = false;
    rebuild();
}

QCoro::Task<void> DiscoverScreenState::_loadDiscoverContent()
{
    // All three loads are started before the first wait, so they run side by side; the task ends
    // when the last one has.
    auto movies = _loadType(ContentType::movie);
    auto series = _loadType(ContentType::series);
    auto animes = _loadType(ContentType::anime);
    co_await std::move(movies);
    co_await std::move(series);
    co_await std::move(animes);
}

// ---- Opening a title

void DiscoverScreenState::openTitle(int tab, int index)
{
    // The index refers to the list of the last rebuild and may be out of date by the time of the
    // tap, so one out of range is ignored.
    if (tab < 0 || tab > 2 || index < 0 || index >= _shown.at(tab).size())
        return;
    spawn(_navigateToDetail(_shown.at(tab).at(index)));
}

// Takes the title by value, because a rebuild during the fetch replaces the list it came from.
QCoro::Task<void> DiscoverScreenState::_navigateToDetail(Content content)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(anchor());
    QPointer<ContentProvider> p = catalogue();
    if (!p)
        co_return;
    _detailLoading = true;
    emit changed();
    const std::optional<Content> details = co_await p->getDetails(content);
    if (!self)
        co_return;
    // Cleared before the shown test, so a page that is merely hidden does not keep its loading
    // mark.
    _detailLoading = false;
    emit changed();
    if (!shown)
        co_return;
    if (!details) {
        if (auto *host = SnackBarHost::of(anchor()))
            host->showText(QStringLiteral("Detay verisi alınamadı."));
        co_return;
    }
    // The fetched details are laid over the title from the list before the route is made.
    if (auto *nav = Navigator::of(anchor()))
        nav->push(Routes::detailFor(details->mergedOver(content), std::nullopt, std::nullopt));
}
