#include "providers/download_provider.h"

#include "services/downloads/download_service.h"

DownloadProvider::DownloadProvider(QObject *parent)
    : QObject(parent), _downloadService(DownloadService::instance())
{
}

void DownloadProvider::clearError()
{
    _error.clear();
    Q_EMIT changed();
}
