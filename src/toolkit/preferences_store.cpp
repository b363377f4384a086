#include "toolkit/preferences_store.h"
#include "utils/json_parse.h"
#include "utils/log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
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
    if (parsed.is_object()) {
        _values = std::move(parsed);
    } else {
        // Keep the unreadable file aside rather than overwrite it at the next write.
        QString aside = _path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::copy(_path, aside);
        qCWarning(lcToolkit) << "preferences: unreadable file kept as" << aside;
    }
}

const Json *PreferencesStore::find(const QString &key, const char *op) const
{
    checkFault(op, key);
    auto it = _values.find(key.toStdString());
    return it == _values.end() ? nullptr : &*it;
}

bool PreferencesStore::containsKey(const QString &key) const
{
    return find(key, "get") != nullptr;
}

std::optional<QString> PreferencesStore::getString(const QString &key) const
{
    const Json *v = find(key, "get");
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        throw PreferencesTypeError(QStringLiteral("preference '%1' is not a text").arg(key));
    return QString::fromStdString(v->get<std::string>());
}

std::optional<qint64> PreferencesStore::getInt(const QString &key) const
{
    const Json *v = find(key, "get");
    if (!v)
        return std::nullopt;
    if (!v->is_number_integer())
        throw PreferencesTypeError(QStringLiteral("preference '%1' is not an integer").arg(key));
    return v->get<qint64>();
}

std::optional<double> PreferencesStore::getDouble(const QString &key) const
{
    const Json *v = find(key, "get");
    if (!v)
        return std::nullopt;
    if (!v->is_number_float())
        throw PreferencesTypeError(QStringLiteral("preference '%1' is not a real number").arg(key));
    return v->get<double>();
}

std::optional<bool> PreferencesStore::getBool(const QString &key) const
{
    const Json *v = find(key, "get");
    if (!v)
        return std::nullopt;
    if (!v->is_boolean())
        throw PreferencesTypeError(QStringLiteral("preference '%1' is not a boolean").arg(key));
    return v->get<bool>();
}

std::optional<QString> PreferencesStore::getJsonText(const QString &key) const
{
    const Json *v = find(key, "get");
    if (!v)
        return std::nullopt;
    return QString::fromStdString(v->dump(-1, ' ', false, Json::error_handler_t::replace));
}

void PreferencesStore::put(const QString &key, Json value)
{
    checkFault("set", key);
    Json before = _values;
    _values[key.toStdString()] = std::move(value);
    try {
        save();
    } catch (...) {
        _values = std::move(before);
        throw;
    }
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
    if (it == _values.end())
        co_return;
    Json before = _values;
    _values.erase(it);
    try {
        save();
    } catch (...) {
        _values = std::move(before);
        throw;
    }
}

void PreferencesStore::save()
{
    QDir().mkpath(QFileInfo(_path).absolutePath());
    QSaveFile f(_path);
    if (!f.open(QIODevice::WriteOnly))
        throw PreferencesError(QStringLiteral("cannot write preferences: ") + f.errorString());
    // Floats keep their fraction (3.0 stays 3.0), so each value reads back with its type.
    std::string text = _values.dump(2, ' ', false, Json::error_handler_t::replace);
    f.write(text.data(), qint64(text.size()));
    if (!f.commit())
        throw PreferencesError(QStringLiteral("cannot write preferences: ") + f.errorString());
}

void PreferencesStore::setFaultHook(FaultHook hook)
{
    faultHook() = std::move(hook);
}

void PreferencesStore::resetForTesting()
{
    shared().reset();
}
