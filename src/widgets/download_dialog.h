#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class DownloadProvider;
class Navigator;
class Route;
class SnackBarHost;

// What one download dialog is opened with.
struct DownloadDialogArgs {
    QString title;
    QString url;
    QString posterUrl;
    QString contentType;
    std::optional<QString> episodeNumber;
    std::optional<QString> seasonNumber;
};

// The download dialog's state: the target folder (the default one first, or one the user picks
// and that passes a write probe) and the start of one download through the download state object.
// The dialog is a page of its own over the page that opened it; every step after a wait acts only
// while that page is still shown.
class DownloadDialogState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by DownloadDialog::open")
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString posterUrl READ posterUrl CONSTANT)
    Q_PROPERTY(QString typeLabel READ typeLabel CONSTANT)
    Q_PROPERTY(QString episodeLine READ episodeLine CONSTANT)
    Q_PROPERTY(bool hasFolder READ hasFolder NOTIFY changed)
    Q_PROPERTY(QString folderText READ folderText NOTIFY changed)
    Q_PROPERTY(bool isStarting READ isStarting NOTIFY changed)
    Q_PROPERTY(QString startLabel READ startLabel NOTIFY changed)

public:
    DownloadDialogState(DownloadDialogArgs args, DownloadProvider *provider, QPointer<SnackBarHost> snackBars,
                        QObject *parent = nullptr);

    static QString heading() { return QStringLiteral("İndirme Ayarları"); }
    QString title() const { return _args.title; }
    QString posterUrl() const { return _args.posterUrl; }
    QString typeLabel() const { return typeLabelFor(_args.contentType); }
    QString episodeLine() const;
    bool hasFolder() const { return _selectedFolder.has_value(); }
    QString folderText() const { return _selectedFolder.value_or(QStringLiteral("Klasör seçiliyor...")); }
    const std::optional<QString> &selectedFolder() const { return _selectedFolder; }
    bool isStarting() const { return _isStarting; }
    QString startLabel() const
    {
        return _isStarting ? QStringLiteral("Başlatılıyor...") : QStringLiteral("İndirmeyi Başlat");
    }
    const DownloadDialogArgs &args() const { return _args; }

    static QString typeLabelFor(const QString &contentType);
    // Writes "test" to test_write_permission.tmp in the folder and deletes it; throws on failure.
    static void probeWritable(const QString &folder);

    Q_INVOKABLE void selectPath();    // "Seç"
    Q_INVOKABLE void startDownload(); // "İndirmeyi Başlat"; ignored while a start runs
    Q_INVOKABLE void close();         // the cross, "İptal", a click beside the dialog

    QCoro::Task<void> _loadDefaultPath();
    QCoro::Task<void> _selectPath();
    QCoro::Task<void> _startDownload();

    static const QString kPickerTitle;
    static const QString kNoFolder;
    static const QString kNotWritable;
    static const QString kPickerError;
    static const QString kStarted;

signals:
    void changed();

private:
    bool stillShown() const;
    void snack(const QString &text, bool success);

    DownloadDialogArgs _args;
    QPointer<DownloadProvider> _provider;
    QPointer<SnackBarHost> _snackBars;
    std::optional<QString> _selectedFolder;
    quint64 _picks = 0; // "Seç" presses so far
    bool _isStarting = false;
};

namespace DownloadDialog {
inline const QString kSource = QStringLiteral("qrc:/Tesmora/widgets/DownloadDialog.qml");
// Pushes the dialog (a page that lets the page below show through) on `navigator`; its snack bars
// go to the navigator's host. The default folder is asked for at once.
Route *open(Navigator *navigator, DownloadDialogArgs args, DownloadProvider *provider);
} // namespace DownloadDialog
