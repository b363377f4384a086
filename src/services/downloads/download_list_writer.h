#pragma once
// Writes the download list file off the UI thread: each text is written beside the file, synced,
// renamed over it and the folder synced, so that a power cut leaves the old list or the new one.
// A sync waits for whatever the file system must write first (on ext4, a running transfer's own
// data), which the UI thread must never wait for. One thread for the process, saves in order.
#include <QByteArray>
#include <QString>

namespace DownloadListWriter {
// Queues `text` to replace the file at `path`. A text still queued for that path is dropped: the
// last save wins. Returns at once.
void write(const QString &path, QByteArray text);
// Blocks until the file at `path` holds the last text queued for it: for readers in this process.
void flush(const QString &path);
} // namespace DownloadListWriter
