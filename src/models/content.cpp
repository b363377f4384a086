/*
 * Turns loosely shaped JSON maps into Content values and writes them back as one flat map.
 * fromJson settles the type first, because the type decides which date key is preferred and how
 * the playback link is chosen. It then reads the genres from the outer map and the remaining
 * fields from "data" when that is an object. Dates, cast rows and video row ids fall back quietly
 * when unreadable, while the strict readers raise out of fromJson before a Content is built.
 * Merging and copying work on finished values and leave the originals unchanged.
 */
#include "models/content.h"

#include "config/app_config.h"
#include "utils/clock.h"
#include "utils/iso_date.h"
#include "utils/json_read.h"

#include <algorithm>
#include <cmath>

using namespace jsonread;

namespace {

// Shared by the whole process and read while an image path is being completed, so a change affects
// only titles parsed afterwards; finished URLs keep their host.
std::optional<QString> g_imageBaseUrl; // set: overrides the build setting

// Both tables are indexed by the integer value of ContentType, so their order must match the enum.
// A new type needs an entry in each and a higher bound in contentTypeFromText.
const char *const kTypeTexts[] = {"movie", "series", "anime"};
const char *const kTypeLabels[] = {"Film", "Dizi", "Anime"};

// ---- release date ----

std::optional<QDateTime> gmtFormDate(const QString &text)
{
    // 'Tue, 05 Mar 2024 10:00:00 GMT': pieces 2, 3 and 4 are day, month, year; weekday and time ignored.
    const QStringList pieces = text.split(QLatin1Char(' '));
    // The sample above splits into six pieces. With fewer than five the form is not recognised,
    // and readReleaseDate then uses the current time.
    if (pieces.size() < 5)
        return std::nullopt;
    static const QStringList months
        = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Each part has its own fallback: day 1, January, and the current year. An unknown month name
    // in an otherwise readable date of 2024 therefore gives January 2024, not a failure.
    const qint64 day = parseWholeNumber(pieces[1]).value_or(1);
    const qsizetype monthIndex = months.indexOf(pieces[2].toLower());
    const qint64 month = monthIndex < 0 ? 1 : monthIndex + 1;
    const qint64 year = parseWholeNumber(pieces[3]).value_or(Clock::now().date().year());
    return dateTimeWithCarry(year, month, day);
}

std::optional<QDateTime> slashFormDate(const QString &text)
{
    const QStringList pieces = text.split(QLatin1Char('/'));
    if (pieces.size() != 3)
        return std::nullopt;
    // Order is year, month, day, so "2024/3/5" is 5 March 2024. Unlike the GMT form, one
    // unreadable part rejects the whole date.
    qint64 f[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = parseWholeNumber(pieces[i]);
        if (!v)
            return std::nullopt;
        f[i] = *v;
    }
    return dateTimeWithCarry(f[0], f[1], f[2]);
}

QDateTime readReleaseDate(const Json &src, ContentType type)
{
    const Json *value = type == ContentType::movie ? firstPresent(src, {"release_date", "first_air_date", "air_date"})
                                                   : firstPresent(src, {"first_air_date", "release_date", "air_date"});
    // A value of another kind ends the search at once: neither the remaining date keys nor "year"
    // is tried.
    if (value && !value->is_string())
        return Clock::now();
    const QString text = value ? toQString(value->get_ref<const std::string &>()) : QString();
    std::optional<QDateTime> result;
    if (text.isEmpty()) {
        const Json *year = find(src, "year");
        // Reached when there is no date text; an integer 2024 here gives 1 January 2024, while a
        // year sent as text is ignored.
        if (year && year->is_number_integer())
            result = dateTimeWithCarry(wholeNumber(year), 1, 1);
    } else if (text.contains(QLatin1String("GMT"))) {
        // Must be tested before the 'T' branch: "GMT" itself contains a 'T' and would otherwise go
        // to the ISO reader.
        result = gmtFormDate(text);
    } else if (text.contains(QLatin1Char('T')) || text.contains(QLatin1Char('-'))) {
        // The hyphen test admits plain dates such as "2024-03-05". The first matching branch is
        // final, so a failed parse is not retried in another form.
        result = parseIsoDateTime(text);
    } else if (text.contains(QLatin1Char('/'))) {
        result = slashFormDate(text);
    } else if (const auto year = parseWholeNumber(text)) {
        result = dateTimeWithCarry(*year, 1, 1);
    }
    return result ? *result : Clock::now();
}

// ---- images ----

QString completeImage(QString url, const char *sizeSegment, std::initializer_list<const char *> rewrites)
{
    // Only relative paths are completed: "/a.jpg" as a poster becomes the base URL plus
    // "/t/p/w500/a.jpg". An empty path stays empty, so a missing image does not turn into a URL.
    if (!url.isEmpty() && !url.startsWith(QLatin1String("http")))
        url = Content::tmdbImageBaseUrl() + QLatin1String(sizeSegment) + url;
    // Brings links that arrive complete to the wanted size, for example "/t/p/w185/a.jpg" to
    // "/t/p/w500/a.jpg" for a poster. The host is not checked.
    for (const char *from : rewrites)
        url.replace(QLatin1String(from), QLatin1String(sizeSegment));
    return url;
}

// ---- genres ----

QStringList readGenres(const Json &map)
{
    QStringList genres;
    const Json *value = find(map, "genres");
    if (!value)
        return genres;
    // Comma-separated text is also the form toJson writes.
    if (value->is_string()) {
        const QStringList pieces = toQString(value->get_ref<const std::string &>()).split(QLatin1Char(','));
        for (const QString &piece : pieces)
            genres.append(piece.trimmed());
        return genres;
    }
    if (!value->is_array())
        return genres;
    // The first element decides how the whole list is read. If it is an object, every element must
    // be one and those without a usable name are skipped; otherwise each element is taken in its
    // text form.
    if (!value->empty() && value->front().is_object()) {
        for (const Json &element : *value) {
            if (!element.is_object())
                throw TypeMismatchError(QStringLiteral("\"genres\": nesne listesinde nesne olmayan öğe"));
            const Json *name = find(element, "name");
            const QString text = name && !name->is_null() ? textForm(*name) : QString();
            if (!text.isEmpty())
                genres.append(text);
        }
        return genres;
    }
    for (const Json &element : *value)
        genres.append(textForm(element));
    return genres;
}

std::optional<JsonRows> readCasts(const Json &src)
{
    const Json *value = find(src, "casts");
    // No list at all gives nullopt, while a list whose rows are all dropped gives an empty one;
    // mergedOver treats both as having no casts.
    if (!value || !value->is_array())
        return std::nullopt;
    JsonRows rows;
    for (const Json &element : *value) {
        if (!element.is_object())
            continue; // becomes an empty map, which has neither key and is dropped
        const Json *name = find(element, "name");
        const Json *character = find(element, "character");
        if ((name && !name->is_null()) || (character && !character->is_null()))
            rows.push_back(element);
    }
    return rows;
}

std::optional<QString> readTrailer(const Json &src)
{
    // A non-null "trailer_url" wins even when it is empty text; "trailer" is consulted only
    // without one.
    if (const Json *url = find(src, "trailer_url"); url && !url->is_null())
        return strictText(url, "trailer_url");
    const Json *trailer = find(src, "trailer");
    if (!trailer || trailer->is_null())
        return std::nullopt;
    if (!trailer->is_object())
        throw TypeMismatchError(QStringLiteral("\"trailer\": nesne beklenirken başka bir değer geldi"));
    return strictOptionalText(find(*trailer, "url"), "trailer.url");
}

std::optional<QString> readShowLink(const Json &src)
{
    if (const Json *url = find(src, "video_url"); url && !url->is_null())
        return strictText(url, "video_url");
    const Json *videos = find(src, "videos");
    // Only the first row counts here; the HD and id ranking applies to movies alone.
    if (videos && videos->is_array() && !videos->empty() && videos->front().is_object())
        return strictOptionalText(find(videos->front(), "link"), "videos[0].link");
    return std::nullopt;
}

bool isHdRow(const Json &row)
{
    // HD may arrive as true, as the number 1 or as the text "1"; the text "true" does not count.
    const Json *hd = find(row, "hd");
    if (!hd)
        return false;
    if (hd->is_boolean())
        return hd->get<bool>();
    if (hd->is_number())
        return hd->get<double>() == 1.0;
    return hd->is_string() && hd->get_ref<const std::string &>() == "1";
}

qint64 rowId(const Json &row)
{
    // The id serves only to rank video rows, so an unreadable one becomes 0 instead of failing the
    // title.
    const Json *id = find(row, "id");
    if (!id)
        return 0;
    if (id->is_number_integer())
        return wholeNumber(id);
    if (id->is_string())
        return parseWholeNumber(toQString(id->get_ref<const std::string &>())).value_or(0);
    return 0;
}

} // namespace

QString contentTypeText(ContentType type)
{
    return QString::fromLatin1(kTypeTexts[int(type)]);
}

std::optional<ContentType> contentTypeFromText(const QString &text)
{
    for (int i = 0; i < 3; ++i)
        if (text == QLatin1String(kTypeTexts[i]))
            return ContentType(i);
    return std::nullopt;
}

QString contentTypeLabel(ContentType type)
{
    return QString::fromLatin1(kTypeLabels[int(type)]);
}

Content::Content(qint64 id, QString title, QString description, QString posterUrl, QString backdropUrl, double rating,
                 QStringList genres, QDateTime releaseDate, ContentType type, ContentExtras extras)
    : _id(id), _title(std::move(title)), _description(std::move(description)), _posterUrl(std::move(posterUrl)),
      _backdropUrl(std::move(backdropUrl)), _rating(rating), _genres(std::move(genres)),
      _releaseDate(std::move(releaseDate)), _type(type), _x(std::move(extras))
{}

QString Content::tmdbImageBaseUrl()
{
    return g_imageBaseUrl ? *g_imageBaseUrl : AppConfig::tmdbImageBaseUrl();
}
void Content::setTmdbImageBaseUrl(std::optional<QString> baseUrl)
{
    g_imageBaseUrl = std::move(baseUrl);
}

Content Content::fromJson(const Json &map, const QString &typeText)
{
    if (!map.is_object())
        throw TypeMismatchError(QStringLiteral("İçerik: nesne beklenirken başka bir değer geldi"));

    ContentType type = ContentType::movie;
    if (!typeText.isEmpty()) {
        // An unknown non-empty typeText means movie; the map's own "type" is not consulted as a
        // second choice.
        type = contentTypeFromText(typeText).value_or(ContentType::movie);
    } else if (const Json *t = find(map, "type"); t && t->is_string()) {
        type = contentTypeFromText(toQString(t->get_ref<const std::string &>())).value_or(ContentType::movie);
    }

    QStringList genres = readGenres(map);

    const Json *data = find(map, "data");
    // The choice is made once for the whole map: a field missing from "data" is not looked up
    // outside it. Type and genres have already been read from the outer map.
    const Json &src = data && data->is_object() ? *data : map;

    QDateTime releaseDate = readReleaseDate(src, type);

    QString poster = strictText(firstPresent(src, {"poster_url", "poster_path"}), "poster_url");
    poster = completeImage(poster, "/t/p/w500", {"/t/p/w92", "/t/p/w154", "/t/p/w185", "/t/p/w342"});
    QString backdrop = strictText(firstPresent(src, {"backdrop_url", "backdrop_path"}), "backdrop_url");
    backdrop = completeImage(backdrop, "/t/p/original", {"/t/p/w500", "/t/p/w780", "/t/p/w1280", "/t/p/w1920"});

    ContentExtras x;
    x.videoUrl = type == ContentType::movie ? pickMoviePlaybackLinkFromApiMap(src) : readShowLink(src);

    // wholeNumber gives a plain number, so tmdbId and duration hold a value after parsing even
    // when the key is absent. That is why later code tests for an id above 0 and not merely for
    // presence.
    x.tmdbId = wholeNumber(firstPresent(src, {"tmdb_id", "tmdbId"}));
    const qint64 id = wholeNumber(find(src, "id"));
    x.duration = wholeNumber(firstPresent(src, {"duration", "runtime"}));
    x.seasons = wholeNumber(firstPresent(src, {"seasons", "number_of_seasons", "total_seasons", "season_count"}));
    x.episodes = wholeNumber(firstPresent(src, {"episodes", "number_of_episodes", "total_episodes", "episode_count"}));
    x.views = wholeNumber(find(src, "views"));

    x.casts = readCasts(src);

    QString title = strictText(firstPresent(src, {"title", "name", "original_name"}), "title");
    QString description = strictText(firstPresent(src, {"description", "overview"}), "description");
    const double rating = realNumber(firstPresent(src, {"rating", "vote_average"}));
    x.trailerUrl = readTrailer(src);

    x.isTopTen = strictBool(find(src, "isTopTen"), "isTopTen");
    x.isNewRelease = strictBool(find(src, "isNewRelease"), "isNewRelease");
    x.hasNewEpisodes = strictBool(find(src, "hasNewEpisodes"), "hasNewEpisodes");

    return Content(id, std::move(title), std::move(description), std::move(poster), std::move(backdrop), rating,
                   std::move(genres), std::move(releaseDate), type, std::move(x));
}

Json Content::toJson() const
{
    // Absent values are written as explicit nulls, so the set of keys is the same for every title.
    auto optionalText = [](const std::optional<QString> &v) { return v ? fromQString(*v) : Json(nullptr); };
    auto optionalInt = [](const std::optional<qint64> &v) { return v ? Json(*v) : Json(nullptr); };
    Json out = Json::object();
    out["id"] = _id;
    out["title"] = fromQString(_title);
    out["description"] = fromQString(_description);
    out["poster_url"] = fromQString(_posterUrl);
    out["backdrop_url"] = fromQString(_backdropUrl);
    out["rating"] = std::isfinite(_rating) ? _rating : 0.0; // a non-finite number has no JSON form
    out["release_date"] = fromQString(formatIsoDateTime(_releaseDate));
    out["genres"] = fromQString(_genres.join(QStringLiteral(", ")));
    out["type"] = fromQString(typeText());
    out["video_url"] = optionalText(_x.videoUrl);
    out["trailer_url"] = optionalText(_x.trailerUrl);
    out["duration"] = optionalInt(_x.duration);
    out["seasons"] = _x.seasons;
    out["episodes"] = _x.episodes;
    out["isTopTen"] = _x.isTopTen;
    out["isNewRelease"] = _x.isNewRelease;
    out["hasNewEpisodes"] = _x.hasNewEpisodes;
    out["tmdb_id"] = optionalInt(_x.tmdbId);
    out["views"] = _x.views;
    return out;
}

Content Content::mergedOver(const Content &card) const
{
    // Details with id 0 over a card with id 1399 give 1399. If the card has nothing either,
    // copyWith receives nullopt and the details' own value stays.
    const bool hasTmdb = tmdbId() && *tmdbId() > 0;
    const bool hasCasts = casts() && !casts()->empty();
    return copyWith(hasCasts ? casts() : card.casts(), hasTmdb ? tmdbId() : card.tmdbId());
}

Content Content::copyWith(std::optional<JsonRows> casts, std::optional<qint64> tmdbId) const
{
    Content copy = *this;
    if (casts)
        copy._x.casts = std::move(casts);
    if (tmdbId)
        copy._x.tmdbId = tmdbId;
    return copy;
}

std::optional<QString> pickMoviePlaybackLinkFromApiMap(const Json &map)
{
    if (const Json *direct = firstPresent(map, {"video_url", "videoUrl", "video", "stream_url"})) {
        const QString text = textForm(*direct);
        if (!text.trimmed().isEmpty())
            return text;
        // A present but blank link does not fall back to the next key.
    }
    const Json *videos = find(map, "videos");
    if (!videos || !videos->is_array() || videos->empty())
        return std::nullopt;
    // Holds pointers into the caller's map, which avoids copying rows; they are used only within
    // this call.
    std::vector<const Json *> rows;
    for (const Json &row : *videos) {
        if (!row.is_object())
            continue;
        const Json *link = find(row, "link");
        if (link && !link->is_null() && !textForm(*link).trimmed().isEmpty())
            rows.push_back(&row);
    }
    if (rows.empty())
        return std::nullopt;
    std::vector<const Json *> considered;
    for (const Json *row : rows)
        if (isHdRow(*row))
            considered.push_back(row);
    // Without any HD row, all rows with a usable link compete.
    if (considered.empty())
        considered = rows;
    // Descending by id, and stable, so rows with equal ids keep their received order. With HD rows
    // 1 and 2 and a non-HD row 3, row 2 wins.
    std::stable_sort(considered.begin(), considered.end(),
                     [](const Json *a, const Json *b) { return rowId(*a) > rowId(*b); });
    // The link can be dereferenced unchecked because rows without one were filtered out above. It
    // is returned untrimmed.
    return textForm(*find(*considered.front(), "link"));
}
