#pragma once
#include "screens/home/home_screen.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The tiles of one new-episode row. A list that grew by a page becomes an insertion, so the row
// keeps its scroll position while it pages; any other change resets it.
class EpisodeRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by a row")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TileRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    void sync(const QList<QVariantMap> &tiles);
    int count() const { return int(_tiles.size()); }
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{TileRole, "tile"}}; }
signals:
    void countChanged();

private:
    QList<QVariantMap> _tiles;
};

// One new-episode row of the home tab: "latestEpisodes" ("En Son Guncellenen Bolumler"),
// "latestSeriesEpisodes" or "latestAnimeEpisodes". Its tiles follow the catalogue.
class EpisodeRowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(HomeScreenState *home READ home WRITE setHome NOTIFY configured)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY configured)
    Q_PROPERTY(QString title READ title NOTIFY configured)
    Q_PROPERTY(EpisodeRowModel *model READ model CONSTANT)
public:
    explicit EpisodeRowState(QObject *parent = nullptr);
    HomeScreenState *home() const { return _home; }
    void setHome(HomeScreenState *home);
    QString kind() const { return _kind; }
    void setKind(const QString &kind);
    QString title() const;
    EpisodeRowModel *model() const { return _model; }
    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void seeAll();
    Q_INVOKABLE void scrolled(double offset, double maxExtent);
    Q_INVOKABLE double arrowTarget(double offset, double maxExtent, bool left) const;
    // The tiles of the row as the catalogue holds it now.
    QList<QVariantMap> tiles() const;
signals:
    void configured();

private:
    void sync();
    QPointer<HomeScreenState> _home;
    QString _kind;
    EpisodeRowModel *_model;
    QMetaObject::Connection _listener;
};
