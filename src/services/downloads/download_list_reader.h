#pragma once
// Reading the text of the download list file (downloads.json) element by element, so that a
// damaged file still gives every readable record. No I/O: download_list_file.cpp reads the file.
#include "models/download_item.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <vector>

struct DownloadListRead {
    std::vector<DownloadItem> records; // the readable records, in order
    bool whole = true;                 // false when anything in the text could not be read
    // id -> the validator (a strong ETag or a Last-Modified date) of the answer that began the
    // record's partial file: an optional member that readers of the record itself ignore.
    QHash<QString, QByteArray> validators;
};

// The member of a list element that keeps the validator of its partial file.
inline constexpr const char *kValidatorKey = "validator";
// Whether `value` may be sent back as an If-Range: printable ASCII, short.
bool isUsableValidator(const QByteArray &value);

// Never throws for what the text holds: an element that is no record is skipped and counted.
DownloadListRead readDownloadList(const QByteArray &bytes);
