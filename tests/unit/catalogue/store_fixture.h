#pragma once
// A fresh preferences store per test, a pinned clock, and raw access to the stored texts.
#include "support/async.h"
#include "support/test_environment.h"
#include "utils/clock.h"
#include "toolkit/preferences_store.h"

#include <QFile>
#include <gtest/gtest.h>

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.freshPreferences();
        setNow(QDateTime(QDate(2024, 3, 5), QTime(18, 30)));
    }

    static PreferencesStore *store() { return runTask(PreferencesStore::instance()); }
    static void setRaw(const QString &key, const QString &text) { runTask(store()->setString(key, text)); }
    static std::optional<QString> raw(const QString &key) { return store()->getString(key); }
    // Stores a value of any JSON type under key, as a hand-edited or foreign preferences file may
    // hold it, and has the store read its file again.
    static void setStoredJson(const QString &key, const Json &value)
    {
        const QString path = store()->filePath();
        QFile f(path);
        Json all = Json::object();
        if (f.open(QIODevice::ReadOnly))
            all = Json::parse(f.readAll().toStdString(), nullptr, false);
        f.close();
        all[key.toStdString()] = value;
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QByteArray::fromStdString(all.dump()));
        f.close();
        PreferencesStore::resetForTesting();
    }

    void setNow(QDateTime t)
    {
        _now = t;
        env.setNow([this] { return _now; });
    }
    void advance(int seconds) { setNow(_now.addSecs(seconds)); }

    TestEnvironment env;
    QDateTime _now;
};

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
