#pragma once
#include "models/content.h"
#include "models/watchlist_item.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <qcoro/qcorotask.h>

class ContentProvider;
class WatchlistProvider;

// Columns, card aspect (width / height) and card width of the grid at a window width (its own
// bounds: 1100 and 1500, not the discover page's).
struct WatchlistGridBand {
    int columns;
    double aspect;
    int cardWidth;
    bool operator==(const WatchlistGridBand &) const = default;
};

// The watchlist tab of the home shell (WatchlistScreen.qml makes one with its view). Four tabs
// (all, movies, series, anime) over the watchlist state object, counts in the header, removal
// after a confirmation, and opening an entry with fresh details or, failing that, the stored title.
class WatchlistScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList tabs READ tabs CONSTANT)
    Q_PROPERTY(bool countsShown READ countsShown NOTIFY changed)
    Q_PROPERTY(int movieCount READ movieCount NOTIFY changed)
    Q_PROPERTY(int seriesCount READ seriesCount NOTIFY changed)
    Q_PROPERTY(int animeCount READ animeCount NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool removeDialogOpen READ removeDialogOpen NOTIFY changed)
    Q_PROPERTY(QString removeQuestion READ removeQuestion NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    explicit WatchlistScreenState(QObject *parent = nullptr);

    Q_INVOKABLE void attachView(QQuickItem *view);

    // One tab's view: state ("loading", "empty", "grid"), emptyTitle, emptyHint, emptyIcon, and
    // cells (card: ContentCardRules map, note: text, hasNote).
    Q_INVOKABLE QVariantMap tabView(int tab) const;
    Q_INVOKABLE static QVariantMap gridBandFor(double windowWidth);
    Q_INVOKABLE void askRemove(int tab, int index); // the cross of a cell
    Q_INVOKABLE void cancelRemove();                // "İptal" or a tap outside the dialog
    Q_INVOKABLE void confirmRemove();               // "Çıkar"
    Q_INVOKABLE void openEntry(int tab, int index);

    QCoro::Task<void> _removeFromWatchlist(Content content);
    QCoro::Task<void> _navigateToDetail(Content content);

    static QStringList tabs();
    // The entries of a tab, in the watchlist state object's order.
    QList<WatchlistItem> entries(int tab) const;
    static QString viewStateFor(bool loading, bool empty);
    static WatchlistGridBand gridBand(double windowWidth);
    static QString emptyTitle(int tab);
    static QString emptyHint(int tab);
    static QString removedText(const QString &title) { return title + QStringLiteral(" listeden çıkarıldı"); }
    static QString removeFailedText(const QString &title) { return title + QStringLiteral(" listeden çıkarılamadı"); }
    static QString questionFor(const QString &title)
    {
        return title + QStringLiteral(" izleme listenizden çıkarılsın mı?");
    }

    bool countsShown() const { return total() > 0; }
    int movieCount() const { return stat("movies"); }
    int seriesCount() const { return stat("series"); }
    int animeCount() const { return stat("animes"); }
    int total() const { return stat("total"); }
    QString totalText() const { return QString::number(total()) + QStringLiteral(" İçerik"); }
    bool removeDialogOpen() const { return _pendingRemoval.has_value(); }
    QString removeQuestion() const { return _pendingRemoval ? questionFor(_pendingRemoval->title()) : QString(); }
    int revision() const { return _revision; }

signals:
    void changed();

private:
    // What the page's route, navigator and snack bars are found from: the view once attached.
    QObject *anchor() const
    {
        return _view ? static_cast<QObject *>(_view.data()) : const_cast<QObject *>(static_cast<const QObject *>(this));
    }
    WatchlistProvider *watchlist() const;
    ContentProvider *catalogue() const;
    int stat(const char *key) const;
    void notifyChanged();

    QPointer<WatchlistProvider> _watchlist;
    QPointer<QQuickItem> _view;
    std::optional<Content> _pendingRemoval;
    int _revision = 0;
};
