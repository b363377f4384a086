#pragma once
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class DownloadService;

// The download state object: the pages reach the download engine through it. Created at first
// use by the application root; it starts nothing on its own.
class DownloadProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application root")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
public:
    explicit DownloadProvider(QObject *parent = nullptr);

    DownloadService *downloadService() const { return _downloadService; }
    bool isLoading() const { return _isLoading; }
    QString error() const { return _error; }
    // Record ids for now; the records themselves come with the download engine.
    const QStringList &downloads() const { return _downloads; }
    int followedStreams() const { return int(_downloadStreams.size()); }

    Q_INVOKABLE void clearError();

Q_SIGNALS:
    void changed();

private:
    DownloadService *_downloadService;
    QStringList _downloads;
    bool _isLoading = false;
    QString _error;
    QMap<QString, QObject *> _downloadStreams;
};
