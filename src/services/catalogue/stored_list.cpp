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
        // Not a text at all (null, a number, an object, an array): unreadable, its JSON kept for the backup.
        raw.unreadable = true;
        raw.text = store.getJsonText(key).value_or(QString());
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
        qCWarning(lcCatalogue).noquote() << "stored list" << key << "could not be read; its text is kept under"
                                         << backupKey;
    }
    co_await store.setString(key, QString::fromStdString(text));
}
