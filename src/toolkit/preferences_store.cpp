/*
 * Holds the preferences as one JSON object in memory, loaded from disk when the shared store is
 * first asked for. Typed getters look a key up, check the kind of the stored value and remember
 * the key when they refuse it. Setters and removal share one transactional step: it backs up a
 * refused value, edits the object, rewrites the whole file and rolls the memory back if that
 * fails. They do this work without suspending, and a failure reaches whoever awaits the returned
 * task.
 */
#include "toolkit/preferences_store.h"
#include "utils/json_parse.h"
#include "utils/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <limits>
#include <memory>

namespace {
std::unique_ptr<PreferencesStore> &shared()
{
    static std::unique_ptr<PreferencesStore> s;
    return s;
}

PreferencesStore::FaultHook &faultHook()
{
    static PreferencesStore::FaultHook h;
    return h;
}

void checkFault(const char *op, const QString &key)
{
    if (faultHook())
        faultHook()(op, key);
}
} // namespace

PreferencesStore::PreferencesStore(QString path) : _path(std::move(path))
{}

QCoro::Task<PreferencesStore *> PreferencesStore::instance()
{
    checkFault("instance", QString());
    if (!shared()) {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        std::unique_ptr<PreferencesStore> store(new PreferencesStore(dir + QStringLiteral("/preferences.json")));
        store->load();
        // Published only once loaded, so a load that throws leaves the slot empty and the next
        // call tries again.
        shared() = std::move(store);
    }
    co_return shared().get();
}

void PreferencesStore::load()
{
    QFile f(_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcToolkit) << "preferences: cannot read" << _path;
        return;
    }
    QByteArray bytes = f.readAll();
    Json parsed = parseJsonOrDiscarded(bytes.constBegin(), bytes.constEnd());
    // Valid JSON that is not an object, such as [1, 2], counts as unreadable too; the values then
    // stay the empty object they started as.
    if (parsed.is_object()) {
        _values = std::move(parsed);
    } else {
        // Keep the unreadable file aside rather than overwrite it at the next write.
        QString aside = _path + QStringLiteral(".unreadable");
        // QFile::copy does not overwrite an existing file, so a copy kept earlier has to go first.
        QFile::remove(aside);
        QFile::copy(_path, aside);
        qCWarning(lcToolkit) << "preferences: unreadable file kept as" << aside;
    }
}

// The result points into _values, so it must not be held across a change. Null means the key is
// absent, not that it stores a JSON null.
const Json *PreferencesStore::find(const QString &key, const char *op) const
{
    checkFault(op, key);
    auto it = _values.find(key.toStdString());
    return it == _values.end() ? nullptr : &*it;
}

bool PreferencesStore::containsKey(const QString &key) const
{
    // Tells presence alone: a value that the typed getters would refuse still counts.
    return find(key, "get") != nullptr;
}

QString PreferencesStore::unreadableKey(const QString &key)
{
    return key + QStringLiteral("_unreadable");
}

void PreferencesStore::refuse(const QString &key, const char *what) const
{
    if (_refused.contains(key))
        return;
    _refused.insert(key);
    qCWarning(lcToolkit).noquote() << "preference" << key
                                   << "is unreadable (" + QLatin1String(what) + "): read as missing, and kept under"
                                   << unreadableKey(key) << "when the key is next written";
}

namespace {
bool isText(const Json &j)
{
    return j.is_string();
}

// An unsigned value beyond qint64 would wrap.
bool isInteger(const Json &j)
{
    // 9223372036854775807 passes, while 9223372036854775808 is held as unsigned, lies one above
    // the limit and is refused. 3.0 is held as a float, so it is no integer here either.
    return j.is_number_integer()
           && !(j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()));
}

bool isNumber(const Json &j)
{
    return j.is_number();
}

bool isBoolean(const Json &j)
{
    return j.is_boolean();
}
} // namespace

const Json *PreferencesStore::findOfKind(const QString &key, bool (*isKind)(const Json &), const char *notKind) const
{
    const Json *v = find(key, "get");
    if (v && !isKind(*v)) {
        refuse(key, notKind);
        return nullptr;
    }
    return v;
}

std::optional<QString> PreferencesStore::getString(const QString &key,
                                                   const std::function<bool(const QString &)> &accept) const
{
    const Json *v = findOfKind(key, isText, "not a text");
    if (!v)
        return std::nullopt;
    QString text = QString::fromStdString(v->get<std::string>());
    // Runs only on a value that is already a text. A refusal here marks the key just as a wrong
    // type does, so its next write makes a backup.
    if (accept && !accept(text)) {
        refuse(key, "a text that does not read");
        return std::nullopt;
    }
    return text;
}

std::optional<qint64> PreferencesStore::getInt(const QString &key, const std::function<bool(qint64)> &accept) const
{
    const Json *v = findOfKind(key, isInteger, "not an integer");
    if (!v)
        return std::nullopt;
    const qint64 n = v->get<qint64>();
    if (accept && !accept(n)) {
        refuse(key, "an integer out of its range");
        return std::nullopt;
    }
    return n;
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const Json *v = findOfKind(key, isNumber, "not a number");
    return v ? std::optional<double>(v->get<double>()) : std::nullopt;
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const Json *v = findOfKind(key, isBoolean, "not a boolean");
    return v ? std::optional<bool>(v->get<bool>()) : std::nullopt;
}

// Before key changes: a value a read refused goes, as text, to its backup key in the same write.
void PreferencesStore::keepAsideBeforeChanging(const QString &key)
{
    if (!_refused.contains(key))
        return;
    auto it = _values.find(key.toStdString());
    if (it == _values.end())
        return;
    const Json &old = *it;
    // A text is copied as it stands, anything else as compact JSON. If getInt refused "abc" under
    // "volume", setInt("volume", 5) leaves "volume" at 5 and "volume_unreadable" at "abc"; a
    // refused [1, 2] would be kept as the text "[1,2]".
    const std::string text
        = old.is_string() ? old.get<std::string>() : old.dump(-1, ' ', false, Json::error_handler_t::replace);
    _values[unreadableKey(key).toStdString()] = text;
}

void PreferencesStore::change(const QString &key, const std::function<void(Json &values)> &edit)
{
    // A copy of the whole object, because one change can touch two entries, the key and its
    // backup, and a failed save must undo both.
    Json before = _values;
    keepAsideBeforeChanging(key);
    edit(_values);
    try {
        save();
    } catch (...) {
        _values = std::move(before);
        throw;
    }
    // Forgotten only after a successful save: when it fails, the refused value is back in place
    // and the next attempt must still keep it aside.
    _refused.remove(key);
}

void PreferencesStore::put(const QString &key, Json value)
{
    // Checked before anything is edited, so a hook that throws leaves the values and the file
    // untouched.
    checkFault("set", key);
    change(key, [&](Json &values) { values[key.toStdString()] = std::move(value); });
}

QCoro::Task<void> PreferencesStore::setString(const QString &key, const QString &value)
{
    put(key, value.toStdString());
    co_return;
}

QCoro::Task<void> PreferencesStore::setInt(const QString &key, qint64 value)
{
    put(key, Json(static_cast<std::int64_t>(value)));
    co_return;
}

QCoro::Task<void> PreferencesStore::setDouble(const QString &key, double value)
{
    put(key, Json(value));
    co_return;
}

QCoro::Task<void> PreferencesStore::setBool(const QString &key, bool value)
{
    put(key, Json(value));
    co_return;
}

QCoro::Task<void> PreferencesStore::remove(const QString &key)
{
    checkFault("remove", key);
    auto it = _values.find(key.toStdString());
    // With nothing to erase the file is not rewritten, so removing a missing key cannot fail on a
    // write.
    if (it == _values.end())
        co_return;
    change(key, [&](Json &values) { values.erase(key.toStdString()); });
}

void PreferencesStore::save()
{
    // The folder may not exist yet, and QSaveFile does not create it.
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile f(_path);
    if (!f.open(QIODevice::WriteOnly))
        throw PreferencesError(QStringLiteral("cannot write preferences: ") + f.errorString());
    // Floats keep their fraction (3.0 stays 3.0), so each value reads back with its type.
    std::string text = _values.dump(2, ' ', false, Json::error_handler_t::replace);
    f.write(text.data(), qint64(text.size()));
    // QSaveFile remembers a failed write and then refuses to commit, so this one check covers the
    // write above too. Until the commit succeeds, the previous file stays as it was.
    if (!f.commit())
        throw PreferencesError(QStringLiteral("cannot write preferences: ") + f.errorString());
}

void PreferencesStore::setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

void PreferencesStore::resetForTesting()
{
    // Pointers handed out by instance() are dangling after this.
    shared().reset();
}
