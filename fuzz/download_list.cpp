// The download list file's reader on any text: whole lists, cut-short and partly broken ones.
#include "fuzz_common.h"
#include "services/downloads/download_list_reader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const DownloadListRead read = readDownloadList(bytes);
    // What the next save writes of the records read is a list that reads whole, record for record.
    Json saved = Json::array();
    for (const DownloadItem &item : read.records) {
        Json element = item.toJson();
        if (read.validators.contains(item.id()))
            element[kValidatorKey] = read.validators.value(item.id()).toStdString();
        saved.push_back(std::move(element));
    }
    const DownloadListRead again = readDownloadList(QByteArray::fromStdString(saved.dump()));
    require(again.whole && again.records.size() == read.records.size());
    require(again.validators == read.validators);
    return 0;
}
