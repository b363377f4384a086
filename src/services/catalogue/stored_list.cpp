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
    // A value that is no text at all (null, a number, an object, an array) reads as missing; the
    // store itself keeps it aside when the list is next written.
    const std::optional<QString> text = store.getString(key);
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
        const QString backupKey = PreferencesStore::unreadableKey(key);
        co_await store.setString(backupKey, before.text);
        qCWarning(lcCatalogue).noquote() << "stored list" << key << "could not be read; its text is kept under"
                                         << backupKey;
    }
    co_await store.setString(key, QString::fromStdString(text));
}
