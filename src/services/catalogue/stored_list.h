#pragma once
#include "toolkit/preferences_store.h"
#include "utils/errors.h"
#include "utils/json.h"
#include "utils/log.h"

#include <QList>
#include <QString>
#include <coroutine>
#include <deque>
#include <functional>
#include <qcoro/qcorotask.h>

// Runs the read-modify-write cycles of one stored list one after another. The player saves its
// progress every 10 s and once more on close without waiting, while the home screen removes
// entries: overlapping cycles would lose updates, and a reload right after the player closes must
// see that last save. Each operation holds its turn from its first read to its last write.
class StoredListQueue {
public:
    class Turn {
    public:
        explicit Turn(StoredListQueue *queue) : _queue(queue) {}
        Turn(Turn &&other) noexcept : _queue(other._queue) { other._queue = nullptr; }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        Turn &operator=(Turn &&) = delete;
        ~Turn()
        {
            if (_queue)
                _queue->release();
        }

    private:
        StoredListQueue *_queue;
    };

    struct Awaiter {
        StoredListQueue *queue;
        bool await_ready() noexcept
        {
            if (queue->_busy)
                return false;
            queue->_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { queue->_waiters.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(queue); }
    };

    // co_await queue.next() gives a Turn; the next waiter runs once the Turn is destroyed.
    Awaiter next() { return Awaiter {this}; }
    bool busy() const { return _busy; }

private:
    void release();

    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

// One stored list as its service reads it: a JSON array text under one key of the preferences store.
namespace StoredList {

struct Raw {
    Json array = Json::array(); // the parsed array; empty when nothing is stored or it is unreadable
    bool unreadable = false;    // a value is stored but is not a JSON array text
    QString text;               // the stored value as text (for the backup)
};

// Reads the value under key. Throws only when the store itself fails.
Raw read(const PreferencesStore &store, const QString &key);

// Writes array as the list's new text. When the list as read before was unreadable (its service
// marks it so also when one record failed), its text is first kept under key + "_unreadable" and
// logged, so one bad record never wipes the whole list. Throws when the store or encoding fails;
// the stored text then stays as it was.
QCoro::Task<void> writeOver(PreferencesStore &store, const QString &key, const Raw &before, const Json &array);

// A list of records (Record::fromJson, Record::toJson) as read, with what was stored.
template<typename Record> struct Records {
    QList<Record> records;
    Raw raw;
};

// Strict: one record that does not read (an AppError) makes the whole list read as empty and marks
// it unreadable, so that the next write keeps its text aside first.
template<typename Record> Records<Record> readRecords(const PreferencesStore &store, const QString &key)
{
    Records<Record> loaded;
    loaded.raw = read(store, key);
    try {
        for (const Json &element : loaded.raw.array)
            loaded.records.append(Record::fromJson(element));
    } catch (const AppError &) {
        loaded.records.clear();
        loaded.raw.unreadable = true;
    }
    return loaded;
}

template<typename Record>
QCoro::Task<void> writeRecords(PreferencesStore &store, const QString &key, const Raw &before,
                               const QList<Record> &records)
{
    Json array = Json::array();
    for (const Record &r : records)
        array.push_back(r.toJson());
    co_await writeOver(store, key, before, array);
}

// The records in their turn; nothing when the store fails.
template<typename Record> QCoro::Task<QList<Record>> readInTurn(StoredListQueue &queue, QString key)
{
    auto turn = co_await queue.next();
    try {
        PreferencesStore *store = co_await PreferencesStore::instance();
        co_return readRecords<Record>(*store, key).records;
    } catch (...) {
        logIgnoredFailure(lcCatalogue, "stored list: read");
        co_return QList<Record>();
    }
}

// One read-modify-write cycle in its turn: `edit` changes the records as read, which are then
// written back. False, logged with `failure` ("watchlist: add failed:"), when the store fails.
template<typename Record>
QCoro::Task<bool> editInTurn(StoredListQueue &queue, QString key, const char *failure,
                             std::function<void(QList<Record> &)> edit)
{
    auto turn = co_await queue.next();
    try {
        PreferencesStore *store = co_await PreferencesStore::instance();
        const Records<Record> loaded = readRecords<Record>(*store, key);
        QList<Record> records = loaded.records;
        edit(records);
        co_await writeRecords(*store, key, loaded.raw, records);
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcCatalogue) << failure << e.what();
        co_return false;
    }
}

} // namespace StoredList
