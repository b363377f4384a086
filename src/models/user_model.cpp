#include "models/user_model.h"

#include "toolkit/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

std::string keyError(const char *key, const char *expected)
{
    return std::string("Kullanıcı kaydı okunamadı: \"") + key + "\" " + expected + " olmalı";
}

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

namespace UserDates {

QString formatLocal(const QDateTime &time, int micros)
{
    QString text = time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micros > 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QDateTime parse(const QString &text, int *micros)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s?(Z|z|[+-]\d\d(?::?\d\d)?)?)?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), min = m.captured(5).toInt(), s = m.captured(6).toInt();
    QString fraction = m.captured(7);
    fraction = fraction.left(6).leftJustified(6, QLatin1Char('0'));
    const int us = fraction.toInt();
    if (!date.isValid() || h > 24 || min > 59 || s > 59 || (h == 24 && (min || s || us)))
        return {};
    // 24:00 is midnight of the next day.
    const QDateTime fields(h == 24 ? date.addDays(1) : date, QTime(h % 24, min, s, us / 1000), Qt::UTC);
    if (micros)
        *micros = us % 1000;

    const QString zone = m.captured(8);
    if (!zone.isEmpty()) {
        int offset = 0;
        if (zone.compare(QLatin1String("Z"), Qt::CaseInsensitive) != 0) {
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            offset = digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60;
            if (digits.startsWith(QLatin1Char('-')))
                offset = -offset;
        }
        return fields.addSecs(-offset);
    }
    QDateTime local(fields.date(), fields.time());
    if (local.isValid())
        return local;
    // A wall-clock time inside a DST gap: read it with the offset in force before the gap,
    // which moves it forward by the gap's length.
    const int before = fields.addDays(-1).toLocalTime().offsetFromUtc();
    return fields.addSecs(-before).toLocalTime();
}

} // namespace UserDates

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
        u.createdAt = UserDates::parse(QString::fromStdString(c->get<std::string>()), &u.createdAtMicros);
        if (!u.createdAt.isValid())
            throw UserFormatError(keyError("createdAt", "ISO-8601 tarih"));
    } else {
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
    j["createdAt"] = UserDates::formatLocal(createdAt, createdAtMicros).toStdString();
    j["isGuest"] = isGuest;
    return j;
}
