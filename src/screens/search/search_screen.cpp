/*
 * Runs the search page, from typed text to an opened detail page. Input either arms a debounce
 * timer or starts a search directly; the answer's groups are flattened, ranked and turned into
 * card maps for the list model. The raw results are kept in parallel with the cards, since a
 * tapped row is looked up in them by index. Requests are coroutines, so after each wait they check
 * that the page still exists before touching its members. The static helpers accept missing or
 * oddly typed JSON fields and fall back to a default instead of failing.
 */
#include "screens/search/search_screen.h"

#include "models/content.h"
#include "screens/routes.h"
#include "services/core/api_service.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/network_images.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/json_read.h"
#include "utils/log.h"

#include <functional>

using namespace std::chrono_literals;

// ---- Result model

QVariant SearchResultsModel::data(const QModelIndex &index, int role) const
{
    // An unknown role, an invalid index or a row past the end yields an invalid QVariant, which
    // keeps at() below within its range.
    if (role != CardRole || !index.isValid() || index.row() >= _cards.size())
        return {};
    return _cards.at(index.row());
}

void SearchResultsModel::reset(const QList<QVariantMap> &cards)
{
    // The list may change only between these two calls. Views drop their rows on a reset, so this
    // suits a new search, while further pages go through append().
    beginResetModel();
    _cards = cards;
    endResetModel();
}

void SearchResultsModel::append(const QList<QVariantMap> &cards)
{
    // With no cards the last row would come before the first, which is not a valid range for
    // beginInsertRows().
    if (cards.isEmpty())
        return;
    // The last row is inclusive: with 20 cards held and 10 added, rows 20 to 29 are announced. It
    // has to be computed before the list grows.
    beginInsertRows({}, int(_cards.size()), int(_cards.size() + cards.size() - 1));
    _cards.append(cards);
    endInsertRows();
}

// ---- Rules

namespace {
const Json *field(const Json &map, std::string_view key)
{
    return jsonread::find(map, key);
}

// A missing key and an explicit JSON null are treated alike throughout the page.
bool present(const Json *value)
{
    return value && !value->is_null();
}

// The text of a value, or empty for none; a value of another kind in its text form.
QString textOf(const Json *value)
{
    if (!present(value))
        return {};
    return value->is_string() ? jsonread::toQString(value->get<std::string>()) : jsonread::textForm(*value);
}

// "A, else B": B when A is missing or null.
QString textOfFirst(const Json &map, std::initializer_list<std::string_view> keys)
{
    return textOf(jsonread::firstPresent(map, keys));
}

// A plain decimal integer with an optional sign and no blanks.
std::optional<int> strictInt(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text.at(0) == QLatin1Char('-') || text.at(0) == QLatin1Char('+')) ? 1 : 0;
    // A sign alone, such as "-", is not a number.
    if (i == text.size())
        return std::nullopt;
    // Checked by hand because toInt() alone would accept surrounding blanks: " 2024" is refused
    // here.
    for (qsizetype k = i; k < text.size(); ++k)
        if (text.at(k) < QLatin1Char('0') || text.at(k) > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // Digits alone do not prove that the value fits: "99999999999" overflows int, toInt() reports
    // failure and the result is nullopt.
    const int v = text.toInt(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

double voteOf(const Json &map)
{
    const Json *v = field(map, "vote_average");
    // A missing vote, or one sent as text, counts as 0.0 and so ranks below any positive vote.
    return v && v->is_number() ? v->get<double>() : 0.0;
}

// A merge sort that only ever compares two elements: the ranking is not a strict weak order (the
// year rule applies only when both have a year), which std::sort may not be given.
void mergeSort(QList<Json> &items, const std::function<bool(const Json &, const Json &)> &before)
{
    if (items.size() < 2)
        return;
    // The halves are separate lists, so items can be overwritten while they are merged. Five
    // elements split into two and three; the recursion ends at lists of one or none.
    QList<Json> left = items.mid(0, items.size() / 2);
    QList<Json> right = items.mid(items.size() / 2);
    mergeSort(left, before);
    mergeSort(right, before);
    qsizetype l = 0, r = 0, out = 0;
    // The right element is taken only when it ranks strictly before the left one. On a tie the
    // left goes first, so equal results keep their incoming order.
    while (l < left.size() && r < right.size())
        items[out++] = before(right.at(r), left.at(l)) ? right.at(r++) : left.at(l++);
    while (l < left.size())
        items[out++] = left.at(l++);
    while (r < right.size())
        items[out++] = right.at(r++);
}
} // namespace

std::optional<int> SearchScreenState::extractYear(const Json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    const QString text = jsonread::toQString(value->get<std::string>());
    // Splitting "Wed, 15 Mar 2023 00:00:00 GMT" at blanks puts the year at position 3. With fewer
    // than four parts the text falls through to the dash rule.
    if (text.contains(QLatin1String("GMT"))) {
        const QStringList parts = text.split(QLatin1Char(' '));
        if (parts.size() >= 4)
            return strictInt(parts.at(3));
    }
    // "2023-03-15" gives 2023. The part before the first dash must be a strict integer, and a text
    // with neither GMT nor a dash, even a bare "2023", yields no year.
    if (text.contains(QLatin1Char('-')))
        return strictInt(text.section(QLatin1Char('-'), 0, 0));
    return std::nullopt;
}

QString SearchScreenState::formatReleaseDate(const Json *value)
{
    if (!present(value))
        return {};
    if (value->is_string()) {
        const QString text = jsonread::toQString(value->get<std::string>());
        if (text.contains(QLatin1String("GMT"))) {
            const QStringList parts = text.split(QLatin1Char(' '));
            if (parts.size() >= 4)
                return parts.at(3);
        }
        // Unlike extractYear(), this is for display and does not check for digits: "2023-03-15"
        // shows "2023", and a text shorter than four characters is shown whole.
        if (text.size() >= 4)
            return text.left(4);
        return text;
    }
    return jsonread::textForm(*value);
}

void SearchScreenState::sortSearchResults(QList<Json> &results, const QString &query)
{
    // Must be lowered like the titles in keyOf(), or a capital letter typed by the user would
    // prevent a match.
    const QString q = query.toLower().trimmed();
    struct Key {
        bool exact, prefix, contains;
        std::optional<int> year;
        double vote;
    };
    // A match in either the shown title or original_name is enough. A missing original_name
    // becomes an empty text, which cannot match a query that has characters in it.
    auto keyOf = [&q](const Json &r) {
        const QString t = textOfFirst(r, {"title", "name"}).toLower();
        const QString o = textOf(field(r, "original_name")).toLower();
        const Json *date = jsonread::firstPresent(r, {"release_date", "first_air_date"});
        return Key {t == q || o == q, t.startsWith(q) || o.startsWith(q), t.contains(q) || o.contains(q),
                    extractYear(date), voteOf(r)};
    };
    mergeSort(results, [&](const Json &a, const Json &b) {
        // The criteria are tried in order: exact title, title beginning with the query, title
        // containing it, newer year, higher vote. For the query "dark", "Dark" comes before "Dark
        // Matter", and that before "In the Dark", whatever their years.
        const Key x = keyOf(a), y = keyOf(b);
        if (x.exact != y.exact)
            return x.exact;
        if (x.prefix != y.prefix)
            return x.prefix;
        if (x.contains != y.contains)
            return x.contains;
        // With one year missing the vote decides, which can form a circle: A (2020, vote 8) beats
        // B (no year, 7), B beats C (2021, 6), and C beats A by year. The order then depends on
        // the incoming order, and mergeSort() still ends.
        if (x.year && y.year)
            return *x.year > *y.year;
        return x.vote > y.vote;
    });
}

QString SearchScreenState::typeText(const Json *type)
{
    // A type that is missing or not a string becomes an empty text and so gets the general label
    // at the end. The comparison is case-sensitive.
    const QString t = type && type->is_string() ? jsonread::toQString(type->get<std::string>()) : QString();
    if (t == QLatin1String("movie"))
        return QStringLiteral("FİLM");
    if (t == QLatin1String("series"))
        return QStringLiteral("DİZİ");
    if (t == QLatin1String("anime"))
        return QStringLiteral("ANİME");
    return QStringLiteral("İÇERİK");
}

QString SearchScreenState::typeIcon(const Json *type)
{
    const QString t = type && type->is_string() ? jsonread::toQString(type->get<std::string>()) : QString();
    if (t == QLatin1String("movie"))
        return QStringLiteral("movie");
    if (t == QLatin1String("series"))
        return QStringLiteral("tv");
    if (t == QLatin1String("anime"))
        return QStringLiteral("auto_awesome");
    return QStringLiteral("video_library");
}

QString SearchScreenState::ratingText(const Json *vote)
{
    // A value of another kind (a number sent as text) shows as missing.
    if (!vote || !vote->is_number())
        return QStringLiteral("N/A");
    // Always one decimal: 8 shows as "8.0" and 7.86 as "7.9".
    return QString::number(vote->get<double>(), 'f', 1);
}

QString SearchScreenState::overviewText(const QString &overview)
{
    // Exactly 250 characters stay untouched; 251 are cut to 250 and get the three dots.
    return overview.size() > 250 ? overview.left(250) + QStringLiteral("...") : overview;
}

QString SearchScreenState::genresText(const Json *genres)
{
    if (!present(genres))
        return {};
    if (genres->is_array()) {
        QStringList items;
        // The backend sends genre records ({"id", "name"}): a record shows its name, not its JSON.
        for (const Json &g : *genres) {
            if (g.is_string())
                items << jsonread::toQString(g.get<std::string>());
            else if (g.is_object() && g.contains("name") && g["name"].is_string())
                items << jsonread::toQString(g["name"].get<std::string>());
            else
                items << jsonread::textForm(g);
        }
        // A record named "Dram" followed by the plain text "Aksiyon" gives "[Dram, Aksiyon]", and
        // an empty array gives "[]".
        return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    return textOf(genres);
}

QVariantMap SearchScreenState::cardFor(const Json &result)
{
    const Json *date = field(result, "release_date");
    const QString overview = textOf(field(result, "overview"));
    // These keys are the contract with the view, which receives the whole map through CardRole.
    // Renaming one here must be matched in the QML.
    return {
        {QStringLiteral("posterUrl"), NetworkImages::safeUrl(textOf(field(result, "poster_path")))},
        {QStringLiteral("title"), textOfFirst(result, {"title", "name"})},
        {QStringLiteral("typeLabel"), typeText(field(result, "type"))},
        {QStringLiteral("ratingText"), ratingText(field(result, "vote_average"))},
        {QStringLiteral("hasDate"), present(date)},
        {QStringLiteral("dateText"), formatReleaseDate(date)},
        {QStringLiteral("genresText"), genresText(field(result, "genres"))},
        {QStringLiteral("overview"), overviewText(overview)},
    };
}

QString SearchScreenState::viewStateFor(bool hasSearched, bool isLoading, bool resultsEmpty)
{
    // The order of the tests matters. Before the first answer the page stays "initial" even while
    // loading. While a further page loads there are already results, so the list stays visible
    // instead of giving way to "loading".
    if (!hasSearched)
        return QStringLiteral("initial");
    if (isLoading && resultsEmpty)
        return QStringLiteral("loading");
    if (!resultsEmpty)
        return QStringLiteral("results");
    return QStringLiteral("noResults");
}

// ---- State

SearchScreenState::SearchScreenState(QObject *parent) : QObject(parent)
{
    _debounceTimer.setSingleShot(true);
    connect(&_debounceTimer, &QTimer::timeout, this, [this] {
        // Both requests get the same copied text, even if a handler of changed() alters
        // _pendingText in between. They run side by side; the suggestions do not wait for the
        // search.
        const QString text = _pendingText;
        spawn(_performSearch(text));
        spawn(_loadSuggestions(text));
    });
    // Started in the constructor, so it can be answered before the page has been pushed;
    // _loadPopularSearches() allows for that.
    spawn(_loadPopularSearches());
}

SearchScreenState::~SearchScreenState()
{
    _debounceTimer.stop();
}

bool SearchScreenState::isShown() const
{
    return bool(ShownGuard::of(this));
}

QString SearchScreenState::viewState() const
{
    return viewStateFor(_hasSearched, _isLoading, _searchResults.isEmpty());
}

QString SearchScreenState::noResultsText() const
{
    return QLatin1Char('"') + _currentQuery + QStringLiteral("\" için sonuç bulunamadı");
}

void SearchScreenState::setFieldText(const QString &text)
{
    // Without a change no signal is sent, which spares the view a needless update.
    if (_fieldText == text)
        return;
    _fieldText = text;
    emit fieldTextChanged();
}

void SearchScreenState::_rebuildModel()
{
    QList<QVariantMap> cards;
    for (const Json &r : std::as_const(_searchResults))
        cards.append(cardFor(r));
    _model.reset(cards);
}

void SearchScreenState::onSearchChanged(const QString &text)
{
    _fieldText = text;
    emit fieldTextChanged();
    // Each keystroke cancels the previous wait, so only the text left standing for debounceMs is
    // searched.
    _debounceTimer.stop();
    // The length is taken untrimmed: "abc" arms the timer, while "ab" clears the results and
    // returns the page to its initial view.
    if (text.size() >= 3) {
        _pendingText = text;
        Clock::start(_debounceTimer, std::chrono::milliseconds(debounceMs));
        return;
    }
    _searchResults.clear();
    _suggestions.clear();
    _hasSearched = false;
    _currentQuery.clear();
    _rebuildModel();
    emit changed();
}

void SearchScreenState::submit(const QString &text)
{
    const QString query = text.trimmed();
    // There is no minimum length here, so a single letter can be searched with Enter.
    if (!query.isEmpty())
        spawn(_performSearch(query)); // the pending timer is left alone
}

void SearchScreenState::clear()
{
    setFieldText(QString());
    _searchResults.clear();
    _suggestions.clear();
    _hasSearched = false;
    _rebuildModel();
    emit changed();
}

void SearchScreenState::_searchNow(const QString &text)
{
    setFieldText(text);
    spawn(_performSearch(text));
}

void SearchScreenState::pickSuggestion(int index)
{
    // The index refers to the rows as shown. suggestionRows() leaves out incomplete entries, so
    // position 1 there may be position 2 in _suggestions; building the rows again keeps the two in
    // step.
    const QVariantList rows = suggestionRows();
    if (index >= 0 && index < rows.size())
        _searchNow(rows.at(index).toMap().value(QStringLiteral("label")).toString());
}

void SearchScreenState::pickPopular(int index)
{
    const QVariantList chips = popularChips();
    if (index >= 0 && index < chips.size())
        _searchNow(chips.at(index).toMap().value(QStringLiteral("label")).toString());
}

QVariantList SearchScreenState::suggestionRows() const
{
    QVariantList rows;
    for (const Json &s : _suggestions) {
        const Json *name = field(s, "name");
        const Json *type = field(s, "type");
        if (!present(name) || !present(type))
            continue;
        rows.append(QVariantMap {{QStringLiteral("label"), textOf(name)},
                                 {QStringLiteral("subtitle"), typeText(type)},
                                 {QStringLiteral("icon"), typeIcon(type)}});
    }
    return rows;
}

QVariantList SearchScreenState::popularChips() const
{
    QVariantList chips;
    for (const Json &p : _popularSearches) {
        // A chip needs a type and at least one of the two texts. When both are present,
        // search_term wins over name as label and as the text searched for.
        const Json *type = field(p, "type");
        if (!present(type) || (!present(field(p, "search_term")) && !present(field(p, "name"))))
            continue;
        chips.append(QVariantMap {{QStringLiteral("label"), textOfFirst(p, {"search_term", "name"})},
                                  {QStringLiteral("icon"), typeIcon(type)}});
    }
    return chips;
}

// The query is taken by value because the coroutine outlives the call: a reference to the caller's
// string, or to _currentQuery, could be gone or changed after the wait.
QCoro::Task<void> SearchScreenState::_performSearch(QString query, bool loadMore)
{
    if (query.isEmpty())
        co_return;
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    _isLoading = true;
    // A new search empties the list before asking, so old results do not stand under the new
    // query. A further page keeps the list and the already raised page number.
    if (!loadMore) {
        _currentPage = 1;
        _searchResults.clear();
        _rebuildModel();
    }
    emit changed();
    const int page = _currentPage;
    std::optional<QString> failure;
    Json answer;
    try {
        answer = co_await ApiService::instance().searchContent(query, page);
    } catch (...) {
        // Only the text is recorded here. The check that the page still exists comes first for
        // both outcomes, before any member is touched.
        failure = errorText(std::current_exception());
    }
    // The page can be closed and destroyed during the wait; from here on this may be used only if
    // both guards hold.
    if (!self || !shown)
        co_return;
    if (failure) {
        _isLoading = false;
        emit changed();
        if (auto *host = SnackBarHost::of(this))
            host->showText(searchErrorText(*failure), AppTheme::darkTheme().error, 4000);
        co_return;
    }
    QList<Json> pageResults;
    if (const Json *results = field(answer, "results"); results && results->is_object()) {
        // The groups are joined in this fixed order, and one that is missing or not an array is
        // skipped. As the sort keeps ties in place, a movie precedes an equally ranked series.
        for (const char *key : {"movies", "series", "animes"}) {
            const Json *list = field(*results, key);
            if (list && list->is_array())
                for (const Json &r : *list)
                    pageResults.append(r);
        }
    }
    // Only the new page is sorted, before it joins the others, so rows already on screen do not
    // move.
    sortSearchResults(pageResults, query);
    QList<QVariantMap> cards;
    for (const Json &r : std::as_const(pageResults))
        cards.append(cardFor(r));
    // _searchResults and the model must receive the same entries in the same order, because
    // openResult() uses a card's row as an index into _searchResults.
    if (loadMore) {
        _searchResults.append(pageResults);
        _model.append(cards);
    } else {
        _searchResults = pageResults;
        _model.reset(cards);
    }
    _currentQuery = query;
    _hasSearched = true;
    _isLoading = false;
    const Json *more = field(answer, "has_more");
    // Only a real JSON true allows another page. A missing field or a text such as "true" counts
    // as the end of the list.
    _hasMore = more && more->is_boolean() && more->get<bool>();
    emit changed();
}

QCoro::Task<void> SearchScreenState::_loadSuggestions(QString query)
{
    if (query.size() < 2)
        co_return;
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    Json list;
    try {
        list = co_await ApiService::instance().getSearchSuggestions(query);
    } catch (...) {
        // Suggestions are an extra, so a failure is only logged and the earlier ones stay.
        logIgnoredFailure(lcScreens, "search: suggestions");
        co_return;
    }
    if (!self || !shown || !list.is_array())
        co_return;
    _suggestions = QList<Json>(list.begin(), list.end());
    emit changed();
}

QCoro::Task<void> SearchScreenState::_loadPopularSearches()
{
    auto self = mounted(this);
    Json list;
    try {
        list = co_await ApiService::instance().getPopularSearches();
    } catch (...) {
        logIgnoredFailure(lcScreens, "search: popular searches");
        co_return;
    }
    // The page may have been made before it was pushed: only its removal counts here.
    if (!self || !list.is_array())
        co_return;
    // Gives up only when the route has a navigator but is no longer mounted. A route without a
    // navigator passes, and so does a state that belongs to no route.
    if (Route *route = Route::of(this); route && !route->isMounted() && route->navigator())
        co_return;
    _popularSearches = QList<Json>(list.begin(), list.end());
    emit changed();
}

void SearchScreenState::loadMore()
{
    // The view may report the end of the list repeatedly; _isLoading keeps a second request from
    // starting while one is under way. An empty _currentQuery means there is no search to
    // continue.
    if (_isLoading || !_hasMore || _currentQuery.isEmpty())
        return;
    // Raised before the call because _performSearch() reads the page number from this member:
    // after page 1 it asks for page 2.
    ++_currentPage;
    spawn(_performSearch(_currentQuery, true));
}

void SearchScreenState::openResult(int index)
{
    // The entry is passed on as a copy, so a new search that clears the list during the wait does
    // not affect the page being opened.
    if (index >= 0 && index < _searchResults.size())
        spawn(_navigateToContent(_searchResults.at(index)));
}

void SearchScreenState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

QCoro::Task<void> SearchScreenState::_navigateToContent(Json result)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    std::optional<QString> failure;
    try {
        const QString type = textOf(field(result, "type"));
        const qint64 id = jsonread::strictInteger(field(result, "id"), "id");
        if (!field(result, "id") || field(result, "id")->is_null())
            throw TypeMismatchError(QStringLiteral("id is missing"));
        ApiService &api = ApiService::instance();
        // The type picks the request, and the answer is what the detail page is built from, not
        // the shorter search entry. An unknown type ends here without a message.
        std::optional<Json> details;
        if (type == QLatin1String("movie"))
            details = co_await api.getMovieDetails(id);
        else if (type == QLatin1String("series"))
            details = co_await api.getSeriesDetails(id);
        else if (type == QLatin1String("anime"))
            details = co_await api.getAnimeDetails(id);
        else
            co_return;
        if (!self || !shown || !details)
            co_return;
        // Still inside the try block, so an answer that cannot be turned into content is reported
        // like a failed request.
        const Content content = Content::fromJson(*details, type);
        auto *nav = Navigator::of(self);
        if (!nav)
            co_return;
        if (type == QLatin1String("movie"))
            nav->push(Routes::movieDetail(content, content.trailerUrl(), content.videoUrl()));
        else if (type == QLatin1String("series"))
            nav->push(Routes::seriesDetail(content, content.trailerUrl()));
        else
            nav->push(Routes::animeDetail(content, content.trailerUrl()));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Shown only while the page is still there; if the user has left it, the error is dropped.
    if (failure && self && shown) {
        if (auto *host = SnackBarHost::of(self))
            host->showText(openErrorText(*failure), AppTheme::darkTheme().error, 4000);
    }
}
