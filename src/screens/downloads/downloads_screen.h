#pragma once
#include "models/download_item.h"
#include "screens/downloads/download_list_model.h"

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class DownloadProvider;

// The downloads page's state: four tabs by status over the download state object, the cards'
// texts and buttons, the confirmations, "open folder" and the error view. Made by
// DownloadsScreen.qml each time the downloads tab is opened; it loads the list after its first frame.
class DownloadsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QStringList tabLabels READ tabLabels CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY changed)
    Q_PROPERTY(bool showClear READ showClear NOTIFY changed)
    Q_PROPERTY(QString clearLabel READ clearLabel NOTIFY changed)
    // One map per tab: kind ("error", "loading", "empty", "list"), errorText, emptyText, emptyIcon,
    // rows (one map per card, see cardFor).
    Q_PROPERTY(QVariantList tabViews READ tabViews NOTIFY changed)
    // The cards of the selected tab, rows kept in place while records change (the list's model).
    Q_PROPERTY(DownloadListModel *listModel READ listModel CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool confirmShown READ confirmShown NOTIFY changed)
    Q_PROPERTY(QString confirmHeading READ confirmHeading NOTIFY changed)
    Q_PROPERTY(QString confirmMessage READ confirmMessage NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)

public:
    enum Tab { All, Active, Completed, Failed };

    explicit DownloadsScreenState(QObject *parent = nullptr);
    // Over a given state object (tests); by default the application root's.
    explicit DownloadsScreenState(DownloadProvider *provider, QObject *parent = nullptr);

    static QString heading() { return QStringLiteral("İndirilenler"); }
    static QStringList tabLabels();
    int currentTab() const { return _currentTab; }
    void setCurrentTab(int tab);
    bool showClear() const;
    QString clearLabel() const;
    QVariantList tabViews() const;
    QVariantMap tabView(int tab) const;
    bool refreshing() const { return _refreshing; }
    DownloadListModel *listModel() const { return _list; }
    bool confirmShown() const { return _confirm != Confirm::None; }
    QString confirmHeading() const;
    QString confirmMessage() const;
    QString confirmLabel() const;
    DownloadProvider *provider() const { return _provider; }

    // The card of one record: id, title, posterUrl, badgeText, badgeColor, statusText, statusColor,
    // barValue (0..1; full above 100 %), sizeText, rightText, rightDim, buttons (names in order:
    // "pause", "resume", "stop", "openFolder", "delete").
    static QVariantMap cardFor(const DownloadItem &item);
    static QString statusText(DownloadStatus status);
    static QColor statusColor(DownloadStatus status);
    static QString badgeText(const QString &contentType);
    static QColor badgeColor(const QString &contentType);
    static QString rightText(const DownloadItem &item);
    static QStringList buttonsFor(DownloadStatus status);
    static QString _formatDate(const QDateTime &time);
    static QString emptyText(int tab);

    Q_INVOKABLE void attachView(QQuickItem *view); // its first frame starts the load
    Q_INVOKABLE void retry();                      // "Tekrar Dene"
    Q_INVOKABLE void refresh();                    // pull-to-refresh
    Q_INVOKABLE void pause(const QString &id);
    Q_INVOKABLE void resume(const QString &id);
    Q_INVOKABLE void stop(const QString &id); // no question
    Q_INVOKABLE void openFolder(const QString &id);
    Q_INVOKABLE void askRemove(const QString &id); // asks first
    Q_INVOKABLE void askClear();
    // A card's button by its name (see buttonsFor).
    Q_INVOKABLE void act(const QString &button, const QString &id);
    Q_INVOKABLE void confirm();        // the red button of the open question
    Q_INVOKABLE void dismissConfirm(); // "İptal" or a click beside it

    QCoro::Task<void> _loadDownloads();
    QCoro::Task<void> _openFile(QString savePath);
    bool loadStarted() const { return _loadStarted; }

    static const QString kOpenError;
    static const QString kMissingFile;
    static const QString kNoFileManager; // neither a file manager nor the desktop opened the folder

signals:
    void changed();

private:
    enum class Confirm { None, Remove, Clear };
    QList<DownloadItemPtr> listFor(int tab) const;
    DownloadItemPtr find(const QString &id) const;
    void showError(const QString &text);
    void syncList();

    QPointer<DownloadProvider> _provider;
    QPointer<QQuickItem> _view;
    DownloadListModel *_list = nullptr;
    int _currentTab = All;
    bool _refreshing = false;
    bool _loadStarted = false;
    Confirm _confirm = Confirm::None;
    QString _confirmId;
};
