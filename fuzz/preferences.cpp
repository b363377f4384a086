// The preferences file as the program reads it at start, then every value read with each of the
// store's typed readers.
#include "fuzz_common.h"
#include "stored_file.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    startStoredFileRun();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    PreferencesStore *store = storeFromFile(bytes);
    const Json parsed = parseInput(data, size);
    // A file that is no JSON object is kept aside, never used and never lost.
    if (!parsed.is_object()) {
        require(QFileInfo::exists(store->filePath() + QStringLiteral(".unreadable")));
        return 0;
    }
    for (const auto &[key, value] : parsed.items()) {
        const QString name = QString::fromStdString(key);
        require(store->containsKey(name));
        // The typed readers never throw: a value of another type reads as missing.
        require(!store->getString(name).has_value() || value.is_string());
        require(!store->getInt(name).has_value() || value.is_number_integer());
        require(!store->getDouble(name).has_value() || value.is_number());
        require(!store->getBool(name).has_value() || value.is_boolean());
    }
    return 0;
}
