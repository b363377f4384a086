/*
 * Indexes the TMDB entries by a normalised name, then walks the backend rows once and builds a new
 * object for each, taking the picture from the index when the names meet. The index holds pointers
 * into the caller's vector, so that vector must stay unchanged during the call. The JSON overload
 * copies both lists into vectors, calls the vector overload and wraps the result in an array.
 */
#include "utils/cast_list_merge.h"

#include "utils/json_read.h"

#include <QHash>

using namespace jsonread;

namespace {

QString nameText(const Json *value)
{
    if (!value || value->is_null())
        return {};
    return textForm(*value);
}

// Lower case (Unicode default mapping, not the locale's), trimmed, whitespace runs folded to one blank.
QString nameKey(const QString &name)
{
    // "  Ali   VELI " becomes "ali veli".
    return name.toLower().simplified();
}

const Json *presentValue(const Json &map, std::string_view key)
{
    const Json *v = find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

} // namespace

std::vector<Json> mergeApiCastRowsWithTmdbCast(const std::vector<Json> &apiRows, const std::vector<Json> &tmdbCast)
{
    QHash<QString, const Json *> index;
    for (const Json &entry : tmdbCast) {
        if (!entry.is_object())
            continue;
        const Json *name = presentValue(entry, "name");
        // An empty but non-null "name" still counts as present, so "character" is not tried and
        // the entry is left out of the index.
        const QString key = nameKey(nameText(name ? name : presentValue(entry, "character")));
        if (!key.isEmpty())
            index.insert(key, &entry); // a later entry replaces an earlier one
    }

    std::vector<Json> merged;
    merged.reserve(apiRows.size());
    for (const Json &row : apiRows) {
        const QString name = nameText(presentValue(row, "name"));
        const QString key = nameKey(name);
        // A row without a usable name is never looked up and keeps its own picture.
        const Json *match = key.isEmpty() ? nullptr : index.value(key, nullptr);

        const Json *picture = nullptr;
        if (match) {
            picture = presentValue(*match, "profile_path");
            if (!picture)
                picture = presentValue(*match, "image");
        }
        // This may be a JSON null, which is copied as it is and so gives the same result as a
        // missing key.
        if (!picture)
            picture = find(row, "profile_path");

        Json out = Json::object();
        out["name"] = fromQString(name);
        out["profile_path"] = picture ? *picture : Json(nullptr);
        if (const Json *id = presentValue(row, "id"))
            out["id"] = *id;
        merged.push_back(std::move(out));
    }
    return merged;
}

Json mergeApiCastRowsWithTmdbCast(const Json &apiRows, const Json &tmdbCast)
{
    auto rows = [](const Json &list) {
        return list.is_array() ? std::vector<Json>(list.begin(), list.end()) : std::vector<Json> {};
    };
    Json out = Json::array();
    for (Json &row : mergeApiCastRowsWithTmdbCast(rows(apiRows), rows(tmdbCast)))
        out.push_back(std::move(row));
    return out;
}
