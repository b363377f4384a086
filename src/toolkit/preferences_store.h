#pragma once
#include "utils/errors.h"
#include "utils/json.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// The key-value preferences store: typed values (text, integer, real, boolean) that read back with
// the type they were written with, kept in one JSON file (<config>/<app>/preferences.json) written
// atomically on every change. A failing write throws PreferencesError. The shared instance is
// obtained asynchronously.
//
// The getters are the one reader of stored values, and no stored value can block a feature: a
// value of another type than asked for, or one its reader's `accept` refuses, reads as missing (the
// caller goes on with its default) and is logged once. It stays in the file as it is until the key
// is next written or removed; that write first keeps it, as text, under unreadableKey(key).
class PreferencesError : public AppError {
public:
    using AppError::AppError;
};

class PreferencesStore {
public:
    static QCoro::Task<PreferencesStore *> instance();

    bool containsKey(const QString &key) const;
    std::optional<QString> getString(const QString &key, const std::function<bool(const QString &)> &accept = {}) const;
    std::optional<qint64> getInt(const QString &key, const std::function<bool(qint64)> &accept = {}) const;
    std::optional<double> getDouble(const QString &key) const; // an integer reads as a real too
    std::optional<bool> getBool(const QString &key) const;

    // Where an unreadable value of `key` is kept: key + "_unreadable".
    static QString unreadableKey(const QString &key);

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
    // One key's write: a refused value kept aside first, everything as it was when the save fails.
    void change(const QString &key, const std::function<void(Json &values)> &edit);
    void put(const QString &key, Json value);
    void save();
    const Json *find(const QString &key, const char *op) const;
    void refuse(const QString &key, const char *what) const;
    // A typed getter's value: null when missing, and when not of the getter's kind (then refused).
    const Json *findOfKind(const QString &key, bool (*isKind)(const Json &), const char *notKind) const;
    void keepAsideBeforeChanging(const QString &key);

    QString _path;
    Json _values = Json::object();
    // Keys whose stored value a read refused (each logged once): their next write keeps it aside.
    mutable QSet<QString> _refused;
};
