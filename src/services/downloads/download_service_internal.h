#pragma once
// What the download service's own files share; no part of its interface.
#include "utils/iso_date.h"

#include <QString>

namespace DownloadServiceInternal {
// Now, with the microseconds the list file keeps.
IsoDateTime isoNow();
// An absolute path with no "..", "." or doubled separator: the file is where the path says.
bool plainFilePath(const QString &path);
} // namespace DownloadServiceInternal
