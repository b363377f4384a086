#include "services/downloads/download_service.h"

DownloadService *DownloadService::instance()
{
    static DownloadService *engine = new DownloadService();
    return engine;
}
