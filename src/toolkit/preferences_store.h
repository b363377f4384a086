#pragma once
#include "utils/errors.h"
#include "utils/json.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The key-value preferences store: typed values (text, integer, real, boolean) that read back with
// the type they were written with, kept in one JSON file (<config>/<app>/preferences.json) written
// atomically on every change. A read of another type throws PreferencesTypeError; a failing write
// throws PreferencesError. The shared instance is obtained asynchronously.
class PreferencesError : public AppError {
public:
    using AppError::AppError;
};

class PreferencesTypeError : public PreferencesError {
public:
    using PreferencesError::PreferencesError;
};

class PreferencesStore {
public:
    static QCoro::Task<PreferencesStore *> instance();

    bool containsKey(const QString &key) const;
    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    // The stored value of any type as compact JSON text ("null", "{}", "\"a\"").
    std::optional<QString> getJsonText(const QString &key) const;

    QCoro::Task<void> setString(const QString &key, const QString &value);
    QCoro::Task<void> setInt(const QString &key, qint64 value);
    QCoro::Task<void> setDouble(const QString &key, double value);
    QCoro::Task<void> setBool(const QString &key, bool value);
    QCoro::Task<void> remove(const QString &key);

    QString filePath() const { return _path; }

    // Test seams. The fault hook runs before every operation ("instance", "get", "set", "remove")
    // and may throw to make that operation fail. resetForTesting drops the shared instance so that
    // the next instance() reads the file again.
    using FaultHook = std::function<void(const char *operation, const QString &key)>;
    static void setFaultHook(FaultHook hook);
    static void resetForTesting();

private:
    explicit PreferencesStore(QString path);
    void load();
    void put(const QString &key, Json value);
    void save();
    const Json *find(const QString &key, const char *op) const;

    QString _path;
    Json _values = Json::object();
};
