#pragma once
#include "utils/errors.h"
#include "utils/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

// Small helpers shared by the readers of outside JSON (backend, TMDB) and of stored records.

// Raised by a reader when a value has a kind it does not accept. Its text names the key.
class TypeMismatchError : public AppError {
public:
    using AppError::AppError;
};

namespace jsonread {

// The value of `key` in `map`, or nullptr when `map` is no object or the key is missing.
const Json *find(const Json &map, std::string_view key);
// The value of the first of `keys` whose value is not null (a missing key counts as null), or nullptr.
const Json *firstPresent(const Json &map, std::initializer_list<std::string_view> keys);

// A JSON text as QString. Invalid UTF-8 (possible in values not made by the parser) becomes U+FFFD.
QString toQString(const std::string &utf8);
// A Json from a QString.
Json fromQString(const QString &text);

// The text form of any value: a text as itself, numbers in decimal, true/false, null as "null",
// maps and lists as compact JSON.
QString textForm(const Json &value);

// Whole-number rule of the tolerant readers: null 0; an integer itself (clamped to 64 bits); a text
// holding a whole decimal number with optional blanks around it; a real truncated toward zero
// (clamped, NaN 0); anything else 0.
qint64 wholeNumber(const Json *value);
// A text holding a whole decimal number (optional sign, blanks around allowed), or nullopt.
std::optional<qint64> parseWholeNumber(const QString &text);
// Real-number rule: a real (non-finite gives 0), an integer converted, a decimal text (0 when it does
// not parse or is not finite), anything else 0.
double realNumber(const Json *value);

// Strict readers: raise TypeMismatchError naming `key` when the value has another kind.
// Null/missing give the fallback.
QString strictText(const Json *value, std::string_view key, const QString &fallback = {});
std::optional<QString> strictOptionalText(const Json *value, std::string_view key);
// A JSON number without a fraction that fits a signed 64-bit integer; a real (even 5.0), a text or a
// boolean raises.
qint64 strictInteger(const Json *value, std::string_view key, qint64 fallback = 0);
std::optional<qint64> strictOptionalInteger(const Json *value, std::string_view key);
bool strictBool(const Json *value, std::string_view key, bool fallback = false);

} // namespace jsonread
