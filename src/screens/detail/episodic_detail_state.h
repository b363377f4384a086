#pragma once
#include "screens/detail/detail_page_state.h"
#include "services/catalogue/watch_history_service.h"

struct VideoPlayerArgs;

// The series and anime pages: seasons, the selected season's episodes with their watch progress,
// episode playback with the hand-over to the next episode of the season, and episode downloads.
// The two pages differ in the season fetch, the content-type text and the episode order.
class EpisodicDetailState : public DetailPageState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail routes")
    Q_PROPERTY(int selectedSeason READ selectedSeason NOTIFY seasonsChanged)
    Q_PROPERTY(bool isLoadingSeasons READ isLoadingSeasons NOTIFY seasonsChanged)
    Q_PROPERTY(int seasonCount READ seasonCount NOTIFY seasonsChanged)
    Q_PROPERTY(QVariantList seasonMenuItems READ seasonMenuItems NOTIFY seasonsChanged)
    Q_PROPERTY(QVariantList episodeRows READ episodeRows NOTIFY episodesChanged)

public:
    EpisodicDetailState(Content content, std::optional<QString> trailerUrl, QObject *parent = nullptr);

    void start() override;

    int selectedSeason() const { return _selectedSeason; }
    bool isLoadingSeasons() const { return _isLoadingSeasons; }
    int seasonCount() const { return _seasonList.is_array() ? int(_seasonList.size()) : 0; }
    const Json &seasonList() const { return _seasonList; }
    const WatchHistoryService::ShowMap &episodeHistory() const { return _episodeHistory; }
    QVariantList seasonMenuItems() const;
    QVariantList episodeRows() const;
    int progressLoads() const { return _progressLoads; }

    // The menu's choice (applied only while the page is shown).
    Q_INVOKABLE void chooseSeason(int season);
    Q_INVOKABLE void watchFirstEpisode();        // İZLE
    Q_INVOKABLE void watchEpisode(int index);    // a row's still
    Q_INVOKABLE void downloadEpisode(int index); // a row's download button

    // The selected season's episodes in display order, copied anew at every call.
    JsonRows _episodes() const;
    const WatchHistory *_historyForEpisode(const Json &episode) const;
    double _progressFractionForEpisode(const Json &episode) const;
    QString _buildEpisodeTitle(const Json &episode) const;
    std::optional<Json> _nextEpisodeInCurrentSeasonAfter(const Json &episode) const;
    VideoPlayerArgs playerArgsFor(const Json &episode) const;
    void _watchEpisode(const Json &episode);
    void _showDownloadDialog(const Json &episode);

    // The episode's link: the first video's "link", else the content's link; none when neither.
    std::optional<QString> episodeLink(const Json &episode) const;
    static bool isPlayableEpisodeLink(const std::optional<QString> &link);
    virtual QString contentTypeText() const = 0;

signals:
    void seasonsChanged();
    void episodesChanged();

protected:
    virtual QCoro::Task<Json> fetchSeasons(ContentProvider *provider) = 0;
    virtual bool sortsEpisodes() const { return false; }

private:
    QCoro::Task<void> _loadSeasons();
    QCoro::Task<void> _refreshEpisodeWatchProgress();
    QCoro::Task<void> _playEpisode(Json episode);

    int _selectedSeason = 1;
    Json _seasonList = Json::array();
    bool _isLoadingSeasons = true;
    WatchHistoryService::ShowMap _episodeHistory;
    int _progressLoads = 0;
};

class SeriesDetailScreenState : public EpisodicDetailState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail routes")
public:
    using EpisodicDetailState::EpisodicDetailState;
    QString contentTypeText() const override { return QStringLiteral("series"); }

protected:
    QCoro::Task<Json> fetchSeasons(ContentProvider *provider) override;
};

class AnimeDetailScreenState : public EpisodicDetailState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail routes")
public:
    using EpisodicDetailState::EpisodicDetailState;
    QString contentTypeText() const override { return QStringLiteral("anime"); }
    bool isAnime() const override { return true; }

protected:
    QCoro::Task<Json> fetchSeasons(ContentProvider *provider) override;
    bool sortsEpisodes() const override { return true; }
};
