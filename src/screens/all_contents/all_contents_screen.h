#pragma once
#include "models/content.h"
#include "models/latest_episode.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

// The cells of the all-contents grid: one per title or episode, then one spinner cell while the
// mode has more pages. Appending keeps the cells already built.
class AllContentsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the all-contents page")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, CellRole };
    using QAbstractListModel::QAbstractListModel;
    // Cells are maps with "kind" ("title", "episode" or "spinner") and what the cell draws.
    void sync(const QList<QVariantMap> &cells, bool spinner);
    int count() const { return int(_cells.size()) + (_spinner ? 1 : 0); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
signals:
    void countChanged();

private:
    QList<QVariantMap> _cells;
    bool _spinner = false;
};

// Columns and cell size of a grid for the grid's width.
struct GridGeometry {
    int columns;
    double cellWidth;
    double cellHeight;
};

// The full-window page behind "Tümünü Gör": its title picks the mode (new series or anime
// episodes loaded by the page, the top ten, or titles of one type paged from page 2).
class AllContentsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the route table")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool episodeMode READ episodeMode CONSTANT)
    Q_PROPERTY(AllContentsModel *model READ model CONSTANT)
    Q_PROPERTY(bool detailDialogOpen READ detailDialogOpen NOTIFY changed)

public:
    enum class Mode { titles, top10, seriesEpisodes, animeEpisodes };
    static Mode modeFor(const QString &title);

    AllContentsScreenState(QString title, QList<Content> contents, QObject *parent = nullptr);

    QString title() const { return _title; }
    Mode mode() const { return _mode; }
    bool episodeMode() const { return _mode == Mode::seriesEpisodes || _mode == Mode::animeEpisodes; }
    AllContentsModel *model() const { return _model; }
    bool detailDialogOpen() const { return _detailDialogOpen; }

    // Titles: 260 / 24 / 0.619...; episodes: 200 / 28 / 0.45.
    static GridGeometry grid(double width, bool episodes);
    Q_INVOKABLE QVariantMap gridFor(double width) const;
    // The scroll rule: within 200 px of the end, not loading and more to come.
    static bool shouldLoadMore(double offset, double maxExtent, bool loading, bool hasMore);
    Q_INVOKABLE void onScroll(double offset, double maxExtent);
    Q_INVOKABLE void tap(int index);
    Q_INVOKABLE void close();

    QCoro::Task<void> _loadMoreContents();
    QCoro::Task<void> _loadMoreEpisodes();
    QCoro::Task<void> _loadMoreAnimeEpisodes();
    QCoro::Task<void> _navigateToContentDetails(Content content);
    QCoro::Task<void> _playEpisodeDirectly(LatestEpisode row);
    QCoro::Task<void> _playAnimeEpisodeDirectly(LatestAnimeEpisode row);

    const QList<Content> &contents() const { return _contents; }
    const QList<LatestEpisode> &seriesEpisodes() const { return _seriesEpisodes; }
    const QList<LatestAnimeEpisode> &animeEpisodes() const { return _animeEpisodes; }
    int contentPage() const { return _contentPage; }
    int seriesEpisodePage() const { return _seriesEpisodePage; }
    int animeEpisodePage() const { return _animeEpisodePage; }
    bool hasMoreContents() const { return _hasMoreContents; }
    bool hasMoreSeriesEpisodes() const { return _hasMoreSeriesEpisodes; }
    bool hasMoreAnimeEpisodes() const { return _hasMoreAnimeEpisodes; }
    bool isLoadingContents() const { return _isLoadingContents; }
    bool isLoadingSeriesEpisodes() const { return _isLoadingSeriesEpisodes; }
    bool isLoadingAnimeEpisodes() const { return _isLoadingAnimeEpisodes; }

signals:
    void changed();

private:
    void rebuild();
    bool isShown() const;
    void showSnack(const QString &text);
    QCoro::Task<void> playEpisode(QString formattedTitle, QString posterPath, qint64 showId, qint64 season,
                                  qint64 episode, qint64 episodeId, bool anime);

    QString _title;
    Mode _mode;
    AllContentsModel *_model;
    bool _detailDialogOpen = false;
    QList<Content> _contents;
    int _contentPage = 1;
    bool _isLoadingContents = false;
    bool _hasMoreContents = true;
    QList<LatestEpisode> _seriesEpisodes;
    int _seriesEpisodePage = 1;
    bool _isLoadingSeriesEpisodes = false;
    bool _hasMoreSeriesEpisodes = true;
    QList<LatestAnimeEpisode> _animeEpisodes;
    int _animeEpisodePage = 1;
    bool _isLoadingAnimeEpisodes = false;
    bool _hasMoreAnimeEpisodes = true;
};
