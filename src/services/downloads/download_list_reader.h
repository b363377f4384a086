#pragma once
// Reading the text of the download list file (downloads.json) element by element, so that a
// damaged file still gives every readable record. No I/O: download_list_file.cpp reads the file.
#include "models/download_item.h"

#include <QByteArray>
#include <vector>

struct DownloadListRead {
    std::vector<DownloadItem> records; // the readable records, in order
    bool whole = true;                 // false when anything in the text could not be read
};

// Never throws for what the text holds: an element that is no record is skipped and counted.
DownloadListRead readDownloadList(const QByteArray &bytes);
