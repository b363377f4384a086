#pragma once
#include "models/content.h"
#include "screens/home/home_screen.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <qcoro/qcorotask.h>

// The cards of one row, keyed by title id. A list that grows by a page becomes an insertion of
// the new rows (the cards already built keep their state); any other change resets the model.
class ContentRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a row")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ContentIdRole = Qt::UserRole + 1, CardRole, RankRole };
    using QAbstractListModel::QAbstractListModel;

    // `ranked`: rank i + 1 for the i-th row (Top 10), else none (0).
    void setItems(const QList<Content> &items, bool ranked);
    const QList<Content> &items() const { return _items; }
    int count() const { return int(_items.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Content> _items;
    QList<QVariantMap> _cards;
    bool _ranked = false;
};

// One catalogue row of the home tab (heading, "Tümünü Gör", arrows, the horizontal card list with
// its load-more check). DesktopSectionWithArrows.qml draws it; the row's list view is handed over
// as `list` (its contentX is the row's scroll offset).
class DesktopSectionState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomeScreenState *home READ home WRITE setHome NOTIFY configured)
    Q_PROPERTY(int section READ section WRITE setSection NOTIFY configured)
    Q_PROPERTY(QQuickItem *list READ list WRITE setList NOTIFY configured)
    Q_PROPERTY(QString title READ title NOTIFY configured)
    Q_PROPERTY(bool isTop10 READ isTop10 NOTIFY configured)
    Q_PROPERTY(ContentRowModel *model READ model CONSTANT)

public:
    static constexpr double itemExtent = 280;
    static constexpr double cardWidth = 260;
    static constexpr double trailingSpace = 48;
    static constexpr double arrowStep = 280;
    static constexpr double loadMoreDistance = 400;

    explicit DesktopSectionState(QObject *parent = nullptr);
    ~DesktopSectionState() override;

    HomeScreenState *home() const { return _home; }
    void setHome(HomeScreenState *home);
    int section() const { return int(_section); }
    void setSection(int section);
    QQuickItem *list() const { return _list; }
    void setList(QQuickItem *list);
    QString title() const { return HomeScreenState::sectionTitle(_section); }
    bool isTop10() const { return _section == HomeScreenState::Top10; }
    ContentRowModel *model() const { return _model; }

    // The load-more predicate: at least `max - 400` scrolled, or nothing much to scroll at all.
    static bool shouldLoadMore(double offset, double maxExtent);
    // Where an arrow scrolls to: 280 back or forward, kept within 0..maxExtent.
    static double arrowTarget(double offset, double maxExtent, bool left);

    double offset() const;
    double maxExtent() const;
    // The view's first frame: attaches the load-more listener (rows made with one) and checks once.
    Q_INVOKABLE void start();
    Q_INVOKABLE double scrollTarget(bool left) const { return arrowTarget(offset(), maxExtent(), left); }
    Q_INVOKABLE void seeAll();
    Q_INVOKABLE void tap(int index);
    // The load-more call of the row (tests may put their own in).
    std::function<QCoro::Task<void>()> onLoadMore;
    bool isListening() const { return _listening; }

public slots:
    // Runs the check (the listener calls it on every change of the scroll position).
    void onScrollForLoadMore();

signals:
    void configured();

private:
    void sync();

    QPointer<HomeScreenState> _home;
    HomeScreenState::Section _section = HomeScreenState::Top10;
    QPointer<QQuickItem> _list;
    ContentRowModel *_model;
    bool _hadLoadMoreAtCreation = false;
    bool _startRequested = false;
    bool _listening = false;
    QMetaObject::Connection _scrollListener;
};
