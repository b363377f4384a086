#include "services/catalogue/stored_list.h"
#include "utils/json_parse.h"
#include "utils/log.h"

#include <QCoreApplication>
#include <QTimer>

void StoredListQueue::release()
{
    if (_waiters.empty()) {
        _busy = false;
        return;
    }
    // The turn passes straight to the oldest waiter (the queue stays busy), which resumes from the
    // event loop rather than inside the releasing coroutine's frame.
    std::coroutine_handle<> waiter = _waiters.front();
    _waiters.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [waiter] { waiter.resume(); });
}

#include "toolkit/preferences_store.h"

#include <QDebug>

StoredList::Raw StoredList::read(const PreferencesStore &store, const QString &key)
{
    Raw raw;
    if (!store.containsKey(key))
        return raw;
    std::optional<QString> text;
    try {
        text = store.getString(key);
    } catch (const PreferencesTypeError &) {
        // Not a text at all: keep its value's text form for the backup.
        raw.unreadable = true;
        try {
            raw.text = QString::number(*store.getInt(key));
        } catch (const PreferencesTypeError &) {
            try {
                raw.text = QString::number(*store.getDouble(key), 'g', 17);
            } catch (const PreferencesTypeError &) {
                raw.text = *store.getBool(key) ? QStringLiteral("true") : QStringLiteral("false");
            }
        }
        return raw;
    }
    raw.text = text.value_or(QString());
    if (raw.text.isEmpty())
        return raw;
    const std::string utf8 = raw.text.toStdString();
    Json parsed = parseJsonOrDiscarded(utf8);
    if (parsed.is_array())
        raw.array = std::move(parsed);
    else
        raw.unreadable = true;
    return raw;
}

QCoro::Task<void> StoredList::writeOver(PreferencesStore &store, const QString &key, const Raw &before,
                                        const Json &array)
{
    const std::string text = array.dump(); // an encoding failure throws here, before anything is written
    if (before.unreadable) {
        const QString backupKey = key + QStringLiteral("_unreadable");
        co_await store.setString(backupKey, before.text);
        qCWarning(lcCatalogue).noquote() << "stored list" << key << "could not be read; its text is kept under" << backupKey;
    }
    co_await store.setString(key, QString::fromStdString(text));
}
