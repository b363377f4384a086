/*
 * Collects one actor's credits into a movie, a series and an anime list and opens the title behind
 * a chosen tile. Construction starts _loadCredits: with a usable backend cast id a single backend
 * answer fills the lists, otherwise the app's catalogue is gathered and _passA looks for the
 * person in the casts of its titles, with _passB matching the person's TMDB credits by title when
 * that finds nothing. _finish then lowers the loading flag and signals the end. After an await the
 * coroutines test that the object still exists, and the steps that fill the lists also require the
 * page to be shown.
 */
#include "screens/actor_filmography/actor_filmography_screen.h"

#include "config/app_config.h"
#include "providers/app_states.h"
#include "providers/content_provider.h"
#include "screens/routes.h"
#include "services/catalogue/tmdb_service.h"
#include "services/core/api_service.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/json_read.h"
#include "utils/log.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>

namespace {
// Pages 1 to 5 are requested for three kinds, so one load makes up to 15 catalogue requests and
// asks for at most 5 * 30 = 150 titles of a kind.
constexpr int kCataloguePages = 5;
constexpr int kCataloguePageSize = 30;
// Counted per kind: _passA sends one credits request per candidate, so at most 3 * 80 = 240, one
// after another.
constexpr int kPassACandidates = 80;
const QColor kErrorRed(0xFFEF4444);

// "text as text": a text value itself, another present value in its text form, else none.
std::optional<QString> textOf(const Json &map, std::string_view key)
{
    const Json *v = jsonread::find(map, key);
    // A JSON null counts as absent, so the callers' value_or fallbacks apply to it; an empty text
    // is present and does not trigger them.
    if (!v || v->is_null())
        return std::nullopt;
    return jsonread::textForm(*v);
}

// A list answer as a list: a list itself, else the first list under the usual wrapper keys.
Json toList(const Json &answer)
{
    if (answer.is_array())
        return answer;
    // The order of the keys decides, and a key that holds no list is passed over: {"data": {},
    // "results": [1]} gives [1].
    if (answer.is_object())
        for (const char *key : {"data", "movies", "series", "animes", "results", "items", "result"})
            if (const Json *v = jsonread::find(answer, key); v && v->is_array())
                return *v;
    return Json::array();
}

// One element as a title map: skipped when it is no map or empty; a nested map under the type's
// key is the title itself.
std::optional<Json> itemToMap(const Json &item, const char *typeKey)
{
    if (!item.is_object() || item.empty())
        return std::nullopt;
    // With typeKey "movie", {"movie": {"id": 7}} gives {"id": 7}, while a plain {"id": 7} is
    // returned as it is.
    if (const Json *nested = jsonread::find(item, typeKey); nested && nested->is_object())
        return *nested;
    return item;
}

// Lets _passA credit a title once even when the candidate list holds its id twice.
bool hasId(const QList<CreditEntry> &entries, qint64 id)
{
    for (const CreditEntry &e : entries)
        if (e.content.id() == id)
            return true;
    return false;
}

// "1999-03-31" gives "1999". A missing date gives an empty text, which _findByTitleAndYear takes
// as any year.
QString dateBeforeDash(const std::optional<QString> &date)
{
    if (!date || date->isEmpty())
        return {};
    return date->section(QLatin1Char('-'), 0, 0);
}

// One list of the backend's filmography answer as credit entries (no role, the title's year).
void readFilmographyList(const Json &answer, const char *key, const QString &type, QList<CreditEntry> &target)
{
    const bool isMovie = type == QLatin1String("movie");
    const Json *list = jsonread::find(answer, key);
    if (!list || !list->is_array())
        return;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        try {
            // The element is copied because its title and date fields are rewritten before
            // Content::fromJson reads them.
            Json map = element;
            // A missing or null title falls back to the name, and the result goes under all three
            // title keys, so they agree whichever one is read.
            const QString title = textOf(map, "title").value_or(textOf(map, "name").value_or(QString()));
            map["title"] = jsonread::fromQString(title);
            map["name"] = jsonread::fromQString(title);
            map["original_name"] = jsonread::fromQString(title);
            QString date;
            if (const std::optional<QString> raw = textOf(map, "release_date")) {
                // The time part is cut off at the first blank: " 1999-03-31 00:00:00" becomes
                // "1999-03-31".
                date = raw->trimmed();
                const qsizetype blank = date.indexOf(QLatin1Char(' '));
                if (blank >= 0)
                    date = date.left(blank);
            }
            map["release_date"] = jsonread::fromQString(date);
            if (!isMovie)
                map["first_air_date"] = jsonread::fromQString(date);
            const Content content = Content::fromJson(map, type);
            target.append(CreditEntry {content, QString(), ActorFilmographyScreenState::yearText(content)});
        } catch (...) {
            // An element that cannot be read is left out.
            logIgnoredFailure(lcScreens, "filmography: a credit");
        }
    }
}

// The titles of one catalogue answer, read as `type`.
void absorbCataloguePage(const Json &answer, const char *type, QList<Content> &target)
{
    // toList returns a new value; the range-for keeps that temporary alive for the whole loop.
    for (const Json &item : toList(answer)) {
        const std::optional<Json> map = itemToMap(item, type);
        if (!map)
            continue;
        try {
            target.append(Content::fromJson(*map, QString::fromLatin1(type)));
        } catch (...) {
            // A title that cannot be read is left out.
            logIgnoredFailure(lcScreens, "filmography: a catalogue title");
        }
    }
}
} // namespace

ActorFilmographyScreenState::ActorFilmographyScreenState(int personId, QString name, std::optional<QString> profilePath,
                                                         std::optional<int> apiCastId, QObject *parent)
    : QObject(parent), _personId(personId), _name(std::move(name)), _profilePath(std::move(profilePath)),
      _apiCastId(apiCastId)
{
    // The constructor does not wait for the result; it is reported through changed() and
    // loadFinished().
    spawn(_loadCredits());
}

bool ActorFilmographyScreenState::_shown() const
{
    return bool(ShownGuard::of(this));
}

ContentProvider *ActorFilmographyScreenState::_provider() const
{
    AppStates *states = AppStates::current();
    // Null without app states, or when the registered object is not a ContentProvider, so callers
    // have to test the result.
    return states ? qobject_cast<ContentProvider *>(states->get(QStringLiteral("ContentProvider"))) : nullptr;
}

void ActorFilmographyScreenState::close()
{
    if (Navigator *nav = Navigator::of(this))
        nav->pop();
}

// A full address is passed through, and anything else is taken as a TMDB image path: "/a.jpg"
// becomes the image base followed by "/t/p/w200/a.jpg". No slash is added, so the path has to
// bring its own.
std::optional<QString> ActorFilmographyScreenState::_posterUrl(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return std::nullopt;
    if (path->startsWith(QLatin1String("http")))
        return *path;
    return AppConfig::tmdbImageBaseUrl() + QStringLiteral("/t/p/w200") + *path;
}

QString ActorFilmographyScreenState::subtitle(const QString &role, const QString &year)
{
    if (!role.isEmpty() && !year.isEmpty())
        return role + QStringLiteral(" · ") + year;
    if (!role.isEmpty())
        return role;
    return year;
}

// Makes titles comparable: "  The   Matrix " becomes "the matrix". With the Unicode option \s also
// matches blanks such as the no-break space. The expression is static, so it is built only once.
QString ActorFilmographyScreenState::_norm(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().trimmed().replace(spaces, QStringLiteral(" "));
}

// Takes the id as a number or as text, so 287 and "287" both give 287. Null, unreadable text and
// other types give 0, which equals no positive person id.
qint64 ActorFilmographyScreenState::getPersonId(const Json *value)
{
    if (!value || value->is_null())
        return 0;
    if (value->is_number_integer())
        return jsonread::wholeNumber(value);
    if (value->is_number())
        return jsonread::wholeNumber(value);
    if (value->is_string())
        return jsonread::parseWholeNumber(jsonread::toQString(value->get_ref<const std::string &>())).value_or(0);
    return 0;
}

QString ActorFilmographyScreenState::yearText(const Content &content)
{
    return content.releaseDate().isValid() ? QString::number(content.releaseDate().date().year()) : QString();
}

// Three rounds from strict to loose: equal title and year, equal title with any year, then one
// title contained in the other with a matching year. Searching "Dune" with year "2021" in a list
// of "Dune" (1984) and "Dune: Part One" (2021) returns the 1984 title, because the second round
// ends the search before containment is tried. Within a round the first title in list order wins.
std::optional<Content> ActorFilmographyScreenState::_findByTitleAndYear(const QList<Content> &list,
                                                                        const QString &search, const QString &year)
{
    if (search.trimmed().isEmpty() || list.isEmpty())
        return std::nullopt;
    const QString q = _norm(search);
    // Without a search year all titles pass; with one, a title that has no valid release date
    // fails.
    const auto yearMatches = [&](const Content &c) { return year.isEmpty() || yearText(c) == year; };
    for (const Content &c : list)
        if (_norm(c.title()) == q && yearMatches(c))
            return c;
    for (const Content &c : list)
        if (_norm(c.title()) == q)
            return c;
    // A query of one or two characters would be contained in too many titles, so it can only match
    // exactly.
    if (q.size() >= 3)
        for (const Content &c : list) {
            const QString t = _norm(c.title());
            // An empty title is "contained" in every query; it matches nothing here.
            if (!t.isEmpty() && (t.contains(q) || q.contains(t)) && yearMatches(c))
                return c;
        }
    return std::nullopt;
}

// Tiles keep the order of the credit list, so a tile's position is also the index that openTile
// expects.
QVariantList ActorFilmographyScreenState::_tiles(const QList<CreditEntry> &entries)
{
    QVariantList out;
    for (const CreditEntry &e : entries)
        out.append(QVariantMap {{QStringLiteral("title"), e.content.title()},
                                {QStringLiteral("subtitle"), subtitle(e.role, e.year)},
                                {QStringLiteral("posterUrl"), _posterUrl(e.content.posterUrl()).value_or(QString())}});
    return out;
}

// The flag is lowered before the signals go out, so a slot connected to either one already reads
// the finished state.
void ActorFilmographyScreenState::_finish()
{
    _isLoading = false;
    emit changed();
    emit loadFinished();
}

QCoro::Task<void> ActorFilmographyScreenState::_loadCredits()
{
    auto self = mounted(this);
    // An id below 1 counts as none. With a usable id the backend's answer is final: an empty or
    // failed one does not lead on to the TMDB passes.
    if (_apiCastId && *_apiCastId >= 1) {
        co_await _loadFromApiCastId();
        co_return;
    }
    // Both passes take the catalogue by reference across their awaits. It lives in this
    // coroutine's frame, which stays suspended until they end, so the references remain valid.
    const FilmographyCatalogue catalogue = co_await _getAllAppContent();
    if (!self || !_shown())
        co_return;
    co_await _passA(catalogue);
    if (!self || !_shown())
        co_return;
    // Matching by title is less certain than finding the person's id in a cast, so it runs only
    // when the first pass left the page empty.
    if (isEmpty())
        co_await _passB(catalogue);
    if (!self || !_shown())
        co_return;
    _finish();
}

QCoro::Task<void> ActorFilmographyScreenState::_loadFromApiCastId()
{
    auto self = mounted(this);
    try {
        const std::optional<Json> answer = co_await ApiService::instance().getFilmographyByCastId(*_apiCastId);
        if (!self || !_shown())
            co_return;
        const Json *status = answer ? jsonread::find(*answer, "status") : nullptr;
        // No answer, no status and any status other than "success" end the same way: loading
        // finishes with empty lists. The type is tested first because get<std::string> throws on a
        // value that is not text.
        if (!status || !status->is_string() || status->get<std::string>() != "success") {
            _finish();
            co_return;
        }
        readFilmographyList(*answer, "movies", QStringLiteral("movie"), movieCredits);
        readFilmographyList(*answer, "series", QStringLiteral("series"), seriesCredits);
        readFilmographyList(*answer, "animes", QStringLiteral("anime"), animeCredits);
        _finish();
    } catch (...) {
        // A failed request must still end the loading state, but only while there is a page to
        // show it.
        if (self && _shown())
            _finish();
    }
}

QCoro::Task<FilmographyCatalogue> ActorFilmographyScreenState::_getAllAppContent()
{
    auto self = mounted(this);
    FilmographyCatalogue catalogue;
    if (const ContentProvider *provider = _provider()) {
        const FilmographyLists base = provider->getFilmographyContentLists();
        catalogue.movies = base.at(QStringLiteral("movies"));
        catalogue.series = base.at(QStringLiteral("series"));
        catalogue.animes = base.at(QStringLiteral("animes"));
    }
    QList<Content> fetchedMovies, fetchedSeries, fetchedAnimes;
    ApiService &api = ApiService::instance();
    for (int page = 1; page <= kCataloguePages; ++page) {
        const Paging paging {.page = page, .limit = kCataloguePageSize};
        try {
            const Json movies = co_await api.getLatestMovies(paging);
            if (!self)
                co_return catalogue;
            const Json series = co_await api.getLatestSeries(paging);
            if (!self)
                co_return catalogue;
            const Json animes = co_await api.getLatestAnimes(paging);
            if (!self)
                co_return catalogue;
            // Titles are taken over only once all three answers of the page have arrived. If the
            // series request of page 2 fails, the movies of page 2 are dropped as well, and the
            // loop goes on with page 3.
            absorbCataloguePage(movies, "movie", fetchedMovies);
            absorbCataloguePage(series, "series", fetchedSeries);
            absorbCataloguePage(animes, "anime", fetchedAnimes);
        } catch (...) {
            // The rest of this page is skipped.
            logIgnoredFailure(lcScreens, "filmography: a catalogue page");
        }
    }
    // Appends only ids not seen yet, so the provider's own entry wins over a fetched one: base 1,
    // 2 and fetched 2, 3, 3 give 1, 2, 3. It runs per kind, so a movie and a series may share an
    // id.
    const auto dedupe = [](QList<Content> &base, const QList<Content> &fetched) {
        QSet<qint64> seen;
        for (const Content &c : base)
            seen.insert(c.id());
        for (const Content &c : fetched)
            if (!seen.contains(c.id())) {
                seen.insert(c.id());
                base.append(c);
            }
    };
    dedupe(catalogue.movies, fetchedMovies);
    dedupe(catalogue.series, fetchedSeries);
    dedupe(catalogue.animes, fetchedAnimes);
    co_return catalogue;
}

QCoro::Task<void> ActorFilmographyScreenState::_passA(const FilmographyCatalogue &catalogue)
{
    auto self = mounted(this);
    const TMDBService tmdb;
    // The two lists are paired by index and must keep the same order, with movies first, because
    // kind 0 selects the movie form of the credits request.
    const QList<const QList<Content> *> lists {&catalogue.movies, &catalogue.series, &catalogue.animes};
    const QList<QList<CreditEntry> *> targets {&movieCredits, &seriesCredits, &animeCredits};
    for (qsizetype kind = 0; kind < lists.size(); ++kind) {
        const QList<Content> *list = lists[kind];
        QList<CreditEntry> *target = targets[kind];
        const bool isMovie = kind == 0;
        QList<Content> candidates;
        for (const Content &c : *list) {
            if (candidates.size() >= kPassACandidates)
                break;
            // This test is also what allows *candidate.tmdbId() to be read below without another
            // check. The limit counts accepted titles, not inspected ones.
            if (c.id() > 0 && c.tmdbId().value_or(0) > 0)
                candidates.append(c);
        }
        for (const Content &candidate : candidates) {
            TmdbRows cast;
            try {
                cast = co_await tmdb.getCredits(*candidate.tmdbId(), isMovie);
            } catch (...) {
                if (!self || !_shown())
                    co_return;
                // A failed request costs only this one title.
                continue;
            }
            // The page's loading ends with the page: its state goes when the page leaves.
            if (!self || !_shown())
                co_return;
            for (const Json &row : cast) {
                if (getPersonId(jsonread::find(row, "id")) != _personId)
                    continue;
                if (!hasId(*target, candidate.id()))
                    target->append(
                        CreditEntry {candidate, textOf(row, "character").value_or(QString()), yearText(candidate)});
                // The first cast row with the person's id settles the title; a second role in the
                // same title is not added.
                break;
            }
        }
    }
}

QCoro::Task<void> ActorFilmographyScreenState::_passB(const FilmographyCatalogue &catalogue)
{
    auto self = mounted(this);
    const TMDBService tmdb;
    const TmdbRows movies = co_await tmdb.getPersonMovieCredits(_personId);
    if (!self || !_shown())
        co_return;
    const TmdbRows tv = co_await tmdb.getPersonTvCredits(_personId);
    if (!self || !_shown())
        co_return;

    // Several credits can match the same catalogue title, for example through containment. The
    // first one keeps the entry, and with it the role that is shown.
    QSet<qint64> takenMovies, takenSeries, takenAnimes;
    for (const Json &credit : movies) {
        const std::optional<QString> original = textOf(credit, "original_title");
        const QString search = textOf(credit, "title").value_or(original.value_or(QString()));
        const QString year = dateBeforeDash(textOf(credit, "release_date"));
        std::optional<Content> match = _findByTitleAndYear(catalogue.movies, search, year);
        // The original title is a second chance for catalogue entries not stored under the
        // credit's title.
        if (!match && original)
            match = _findByTitleAndYear(catalogue.movies, *original, year);
        if (match && !takenMovies.contains(match->id())) {
            takenMovies.insert(match->id());
            movieCredits.append(CreditEntry {*match, textOf(credit, "character").value_or(QString()), year});
        }
    }
    for (const Json &credit : tv) {
        const std::optional<QString> original = textOf(credit, "original_name");
        const QString search = textOf(credit, "name").value_or(original.value_or(QString()));
        const QString year = dateBeforeDash(textOf(credit, "first_air_date"));
        std::optional<Content> match = _findByTitleAndYear(catalogue.series, search, year);
        // TMDB's TV credits cover series and anime alike, so both lists are searched; series go
        // first and win when both hold a match.
        if (!match)
            match = _findByTitleAndYear(catalogue.animes, search, year);
        if (!match && original) {
            match = _findByTitleAndYear(catalogue.series, *original, year);
            if (!match)
                match = _findByTitleAndYear(catalogue.animes, *original, year);
        }
        if (!match)
            continue;
        // The year shown is the credit's own, not the catalogue's; the two can differ after a
        // match on the title alone.
        const CreditEntry entry {*match, textOf(credit, "character").value_or(QString()), year};
        // The match's own type picks the target list, not the list it was found in.
        if (match->type() == ContentType::series && !takenSeries.contains(match->id())) {
            takenSeries.insert(match->id());
            seriesCredits.append(entry);
        } else if (match->type() == ContentType::anime && !takenAnimes.contains(match->id())) {
            takenAnimes.insert(match->id());
            animeCredits.append(entry);
        }
    }
}

void ActorFilmographyScreenState::openTile(int section, int index)
{
    // Section 0 is movies, 1 is series, and any other value is read as anime.
    const QList<CreditEntry> *list = section == 0 ? &movieCredits : section == 1 ? &seriesCredits : &animeCredits;
    if (index < 0 || index >= list->size())
        return;
    // _openContent takes the title by value, so its copy outlives later changes to the lists while
    // the details load.
    spawn(_openContent(list->at(index).content));
}

QCoro::Task<void> ActorFilmographyScreenState::_openContent(Content content)
{
    auto self = mounted(this);
    ContentProvider *provider = _provider();
    if (!_shown() || !provider)
        co_return;
    try {
        std::optional<Content> details;
        // Types other than anime and series are handled as movies. The push below branches the
        // same way, and the two have to stay in step so that the details reach the matching page.
        if (content.type() == ContentType::anime)
            details = co_await provider->getAnimeDetails(content.id());
        else if (content.type() == ContentType::series)
            details = co_await provider->getSeriesDetails(content.id());
        else
            details = co_await provider->getMovieDetails(content.id());
        if (!self || !_shown() || !details)
            co_return;
        // Looked up only after the await, so the navigator is the one that holds the page now.
        Navigator *nav = Navigator::of(this);
        if (!nav)
            co_return;
        if (content.type() == ContentType::anime)
            nav->push(Routes::animeDetail(*details, details->trailerUrl()));
        else if (content.type() == ContentType::series)
            nav->push(Routes::seriesDetail(*details, details->trailerUrl()));
        else
            nav->push(Routes::movieDetail(*details, details->trailerUrl(), details->videoUrl()));
    } catch (...) {
        // The text is taken inside the handler, because std::current_exception() only returns the
        // failure while it is being handled.
        const QString text = errorText(std::current_exception());
        if (self && _shown())
            if (SnackBarHost *snacks = SnackBarHost::of(this))
                snacks->showText(QStringLiteral("İçerik açılamadı: ") + text, kErrorRed, 4000);
    }
}
