/*
 * Converts a watchlist entry to and from its stored map and leaves the nested title to Content.
 * Shape and date errors found here throw StoredRecordError, while the id, type and note go through
 * the shared strict readers, which raise their own error type. The entry is built last, once its
 * parts have been read.
 */
#include "models/watchlist_item.h"

#include "models/watch_history.h"
#include "utils/clock.h"
#include "utils/iso_date.h"
#include "utils/json_read.h"

WatchlistItem::WatchlistItem(qint64 id, Content content, QDateTime addedAt, std::optional<QString> note)
    : _id(id), _content(std::move(content)), _addedAt(std::move(addedAt)), _note(std::move(note))
{}

WatchlistItem WatchlistItem::fromJson(const Json &map)
{
    if (!map.is_object())
        throw StoredRecordError("watchlist: an entry is not a map");
    const qint64 id = jsonread::strictInteger(jsonread::find(map, "id"), "id", 0);

    const Json *content = jsonread::find(map, "content");
    if (!content || !content->is_object())
        throw StoredRecordError("watchlist: \"content\" is not a map");
    // The type must be read before the content, because Content::fromJson takes it as an argument.
    const QString typeText = jsonread::strictText(jsonread::find(*content, "type"), "type", QStringLiteral("movie"));
    Content parsed = Content::fromJson(*content, typeText);

    QDateTime addedAt;
    const Json *added = jsonread::find(map, "added_at");
    // Absent or null means added now; a value that is present but unreadable rejects the entry.
    if (!added || added->is_null()) {
        addedAt = Clock::now();
    } else {
        if (!added->is_string())
            throw StoredRecordError("watchlist: \"added_at\" is not a text");
        std::optional<QDateTime> at = parseIsoDateTime(jsonread::toQString(added->get<std::string>()));
        if (!at)
            throw StoredRecordError("watchlist: \"added_at\" is not an ISO-8601 date-time");
        addedAt = *at;
    }
    std::optional<QString> note = jsonread::strictOptionalText(jsonread::find(map, "note"), "note");
    return WatchlistItem(id, std::move(parsed), addedAt, std::move(note));
}

Json WatchlistItem::toJson() const
{
    Json j = Json::object();
    j["id"] = static_cast<std::int64_t>(_id);
    j["content"] = _content.toJson();
    j["added_at"] = formatIsoDateTime(_addedAt).toStdString();
    // The key is written even without a note, as null; an empty note stays an empty text.
    j["note"] = _note ? Json(_note->toStdString()) : Json(nullptr);
    return j;
}
