#pragma once
// The preferences file as the program finds it at start: written where the store reads it, then
// read through a fresh store.
#include "toolkit/preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

// A QCoreApplication and a configuration folder of its own for the whole run.
inline void startStoredFileRun()
{
    static QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

// The store as read from a file of these bytes.
inline PreferencesStore *storeFromFile(const QByteArray &bytes)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QFile::remove(dir + QStringLiteral("/preferences.json.unreadable"));
    QFile file(dir + QStringLiteral("/preferences.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
    file.close();
    PreferencesStore::resetForTesting();
    return QCoro::waitFor(PreferencesStore::instance());
}
