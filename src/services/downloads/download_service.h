#pragma once
#include <QObject>

// The single download engine. Transfers, the persisted list and link resolution come with the
// downloads screens; for now it is the shared instance the download state object holds.
class DownloadService : public QObject {
    Q_OBJECT
public:
    static DownloadService *instance();

private:
    DownloadService() = default;
};
