// The stored lists (watch history, watchlist) as their services read them from the preferences
// file: any text under their keys, record by record, and what a list read writes back reads again.
#include "fuzz_common.h"
#include "models/watch_history.h"
#include "models/watchlist_item.h"
#include "services/catalogue/stored_list.h"
#include "stored_file.h"

namespace {

template<typename Record> void readList(const PreferencesStore &store, const QString &key)
{
    const StoredList::Records<Record> loaded = StoredList::readRecords<Record>(store, key);
    require(loaded.records.isEmpty() || !loaded.raw.unreadable);
    for (const Record &record : loaded.records)
        Record::fromJson(record.toJson()); // what a save writes is read back, unrefused
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    startStoredFileRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The input is the stored text of both lists (what the file holds under their keys).
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const Json file = {{"watch_history", text.toStdString()}, {"user_watchlist", text.toStdString()}};
    const PreferencesStore *store = storeFromFile(QByteArray::fromStdString(file.dump()));
    readList<WatchHistory>(*store, QStringLiteral("watch_history"));
    readList<WatchlistItem>(*store, QStringLiteral("user_watchlist"));
    return 0;
}
