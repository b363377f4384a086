/*
 * Reads loosely typed JSON through two families of helpers. The tolerant readers turn whatever
 * they get into a number or text and fall back to 0, while the strict ones accept one kind and
 * raise TypeMismatchError for another. Both take the pointer that find or firstPresent returns, so
 * a missing key can be passed straight on as nullptr. QString and JSON text are converted at the
 * edges through UTF-8.
 */
#include "utils/json_read.h"

#include <QLocale>
#include <cmath>
#include <limits>

namespace jsonread {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QString kindName(const Json &v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return QStringLiteral("mantıksal değer");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("tam sayı");
    case Json::value_t::number_float:
        return QStringLiteral("ondalık sayı");
    case Json::value_t::string:
        return QStringLiteral("metin");
    case Json::value_t::array:
        return QStringLiteral("liste");
    case Json::value_t::object:
        return QStringLiteral("nesne");
    default:
        return QStringLiteral("değer");
    }
}

// Marked noreturn because strictOptionalInteger ends with this call and has no return after it.
[[noreturn]] void mismatch(const Json &v, std::string_view key, const char *wanted)
{
    // The three-argument arg() fills all places in one pass, so a key that itself contains "%2" is
    // not substituted again.
    throw TypeMismatchError(
        QStringLiteral("\"%1\": %2 beklenirken %3 geldi").arg(keyText(key), QString::fromUtf8(wanted), kindName(v)));
}

qint64 clampReal(double d)
{
    if (std::isnan(d))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (d >= kLimit)
        return std::numeric_limits<qint64>::max();
    // Strict, because -2^63 itself fits. Both limits must be tested before the cast, since
    // converting an out-of-range double to an integer is undefined.
    if (d < -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(d));
}

qint64 clampUnsigned(std::uint64_t u)
{
    // A plain cast would turn values from 2^63 up into negative numbers.
    return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
}

} // namespace

const Json *find(const Json &map, std::string_view key)
{
    if (!map.is_object())
        return nullptr;
    auto it = map.find(key);
    // The pointer leads into the map itself, so it is valid only while the map lives and is not
    // changed.
    return it == map.end() ? nullptr : &*it;
}

const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys)
{
    for (auto key : keys) {
        const Json *v = find(map, key);
        // A null does not stop the search: with {"a": null, "b": 1} and the keys a, b, the result
        // is the 1.
        if (v && !v->is_null())
            return v;
    }
    return nullptr;
}

QString toQString(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

Json fromQString(const QString &text)
{
    return Json(text.toStdString());
}

QString textForm(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        // Texts are taken directly because dump() would put quotes around them and escape
        // characters.
        return toQString(value.get_ref<const std::string &>());
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::null:
        return QStringLiteral("null");
    default:
        // Replace invalid UTF-8 rather than throw: such values never come from the parser.
        return toQString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

std::optional<qint64> parseWholeNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Decimal digits only, with an optional sign: no hex, no blanks inside, no grouping.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A sign counts only in first place and with something after it: "+7" is accepted, "-"
        // alone and "4-2" are refused.
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')) && t.size() > 1;
        // Compared with the ASCII digits rather than by isDigit(), which would also let through
        // digits of other scripts.
        if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt; // out of 64-bit range
    return v;
}

qint64 wholeNumber(const Json *value)
{
    if (!value)
        return 0;
    switch (value->type()) {
    case Json::value_t::number_integer:
        return value->get<std::int64_t>();
    case Json::value_t::number_unsigned:
        return clampUnsigned(value->get<std::uint64_t>());
    case Json::value_t::number_float:
        return clampReal(value->get<double>());
    case Json::value_t::string:
        // Texts are stricter than numbers: "12.7" gives 0 where the real 12.7 gives 12, and a text
        // beyond 64 bits gives 0 where a number is clamped.
        return parseWholeNumber(toQString(value->get_ref<const std::string &>())).value_or(0);
    default:
        // Booleans end here too, so true gives 0 and not 1.
        return 0;
    }
}

double realNumber(const Json *value)
{
    if (!value)
        return 0.0;
    switch (value->type()) {
    case Json::value_t::number_integer:
        return double(value->get<std::int64_t>());
    case Json::value_t::number_unsigned:
        // Integers above 2^53 may be rounded to the nearest double.
        return double(value->get<std::uint64_t>());
    case Json::value_t::number_float: {
        const double d = value->get<double>();
        return std::isfinite(d) ? d : 0.0;
    }
    case Json::value_t::string: {
        // The C locale keeps the point as decimal sign whatever the user's settings: "7.5" gives
        // 7.5, and "7,5" is refused and gives 0. Built once, at the first text value.
        static const QLocale c = [] {
            QLocale l = QLocale::c();
            l.setNumberOptions(QLocale::RejectGroupSeparator); // "1,000" is no rating
            return l;
        }();
        bool ok = false;
        const double d = c.toDouble(toQString(value->get_ref<const std::string &>()).trimmed(), &ok);
        // The finite test is needed besides ok because texts such as "inf" or "nan" can convert
        // successfully.
        return ok && std::isfinite(d) ? d : 0.0;
    }
    default:
        return 0.0;
    }
}

QString strictText(const Json *value, std::string_view key, const QString &fallback)
{
    if (!value || value->is_null())
        return fallback;
    // An empty string is still a text and is returned as such; only null or a missing value gives
    // the fallback.
    if (!value->is_string())
        mismatch(*value, key, "metin");
    return toQString(value->get_ref<const std::string &>());
}

std::optional<QString> strictOptionalText(const Json *value, std::string_view key)
{
    if (!value || value->is_null())
        return std::nullopt;
    // Null is already handled, so this gives the text or raises; strictText's fallback is not
    // reached.
    return strictText(value, key);
}

std::optional<qint64> strictOptionalInteger(const Json *value, std::string_view key)
{
    if (!value || value->is_null())
        return std::nullopt;
    // is_number_integer() is true for unsigned values as well, hence the second test. The parser
    // stores integers without a minus sign as unsigned, so an ordinary 5 takes the branch below.
    if (value->is_number_integer() && !value->is_number_unsigned())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        // A larger value falls through to mismatch and raises, unlike in wholeNumber, which clamps
        // it.
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
    }
    mismatch(*value, key, "tam sayı");
}

qint64 strictInteger(const Json *value, std::string_view key, qint64 fallback)
{
    // A stored 0 is a value and is returned; only null or a missing key gives the fallback.
    return strictOptionalInteger(value, key).value_or(fallback);
}

bool strictBool(const Json *value, std::string_view key, bool fallback)
{
    if (!value || value->is_null())
        return fallback;
    // No conversion from 0, 1 or "true": these raise.
    if (!value->is_boolean())
        mismatch(*value, key, "mantıksal değer");
    return value->get<bool>();
}

} // namespace jsonread
