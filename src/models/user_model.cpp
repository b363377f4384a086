/*
 * Converts the account record between its JSON form and User. Reading fills a local User and
 * throws at the first member of the wrong type, so the caller gets a complete record or none. A
 * null member counts as missing: that is an error for the id, user name and e-mail, while the
 * others fall back to a default. Writing puts out every key, with empty texts and lists where
 * there is nothing to store.
 */
#include "models/user_model.h"

#include "utils/clock.h"
#include "utils/iso_date.h"

namespace {

QString keyError(const char *key, const char *expected)
{
    return QStringLiteral("Kullanıcı kaydı okunamadı: \"%1\" %2 olmalı")
        .arg(QString::fromUtf8(key), QString::fromUtf8(expected));
}

// The result points into the given object, so it must not outlive or survive changes to it.
// Folding null into "absent" here gives all the readers below the same rule.
const Json *valueOf(const Json &json, const char *key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString requiredText(const Json &json, const char *key)
{
    const Json *v = valueOf(json, key);
    if (!v || !v->is_string())
        throw UserFormatError(keyError(key, "metin"));
    return QString::fromStdString(v->get<std::string>());
}

QString optionalText(const Json &json, const char *key)
{
    const Json *v = valueOf(json, key);
    if (!v)
        return {};
    if (!v->is_string())
        throw UserFormatError(keyError(key, "metin"));
    return QString::fromStdString(v->get<std::string>());
}

QList<qint64> integerList(const Json &json, const char *key)
{
    const Json *v = valueOf(json, key);
    if (!v)
        return {};
    if (!v->is_array())
        throw UserFormatError(keyError(key, "tam sayı listesi"));
    QList<qint64> out;
    for (const Json &e : *v) {
        // A real such as 3.0 is not an integer here, and one bad element rejects the whole list.
        // Order and duplicates are kept.
        if (!e.is_number_integer())
            throw UserFormatError(keyError(key, "tam sayı listesi"));
        out.append(e.get<qint64>());
    }
    return out;
}

Json toArray(const QList<qint64> &list)
{
    Json a = Json::array();
    for (qint64 v : list)
        a.push_back(v);
    return a;
}

} // namespace

User User::fromJson(const Json &json)
{
    if (!json.is_object())
        throw UserFormatError("Kullanıcı kaydı okunamadı: JSON nesnesi değil");
    User u;
    const Json *id = valueOf(json, "id");
    if (id && id->is_string())
        u.id = QString::fromStdString(id->get<std::string>());
    else if (id && id->is_number_integer())
        u.id = QString::fromStdString(id->dump());
    else
        throw UserFormatError(keyError("id", "metin veya tam sayı"));
    u.username = requiredText(json, "username");
    u.email = requiredText(json, "email");
    u.avatarUrl = optionalText(json, "avatarUrl");
    u.favorites = integerList(json, "favorites");
    u.watchlist = integerList(json, "watchlist");
    u.watchHistory = integerList(json, "watchHistory");
    if (const Json *c = valueOf(json, "createdAt")) {
        if (!c->is_string())
            throw UserFormatError(keyError("createdAt", "tarih metni"));
        // The exact parser returns the part below a millisecond separately: a fraction of .123456
        // leaves 123 ms in createdAt and 456 in createdAtMicros.
        const auto parsed = parseIsoDateTimeExact(QString::fromStdString(c->get<std::string>()));
        if (!parsed)
            throw UserFormatError(keyError("createdAt", "ISO-8601 tarih"));
        u.createdAt = parsed->value;
        u.createdAtMicros = parsed->extraMicros;
    } else {
        // createdAtMicros stays 0 here. Two reads of the same undated record can differ in
        // createdAt and so compare unequal.
        u.createdAt = Clock::now();
    }
    if (const Json *g = valueOf(json, "isGuest")) {
        if (!g->is_boolean())
            throw UserFormatError(keyError("isGuest", "mantıksal değer"));
        u.isGuest = g->get<bool>();
    }
    return u;
}

Json User::toJson() const
{
    Json j = Json::object();
    j["id"] = id.toStdString();
    j["username"] = username.toStdString();
    j["email"] = email.toStdString();
    j["avatarUrl"] = avatarUrl.toStdString();
    j["favorites"] = toArray(favorites);
    j["watchlist"] = toArray(watchlist);
    j["watchHistory"] = toArray(watchHistory);
    // Both parts of the time must be written together, or the microseconds are lost. The
    // conversion to local time changes the zone of the text, not the instant.
    j["createdAt"] = formatIsoDateTime(createdAt.toLocalTime(), createdAtMicros).toStdString();
    j["isGuest"] = isGuest;
    return j;
}
