#pragma once
#include "screens/detail/detail_page_state.h"

// The movie page: the detail chrome with İZLE (the opener's link against a fresh detail fetch),
// FRAGMAN and İNDİR.
class MovieDetailScreenState : public DetailPageState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail routes")

public:
    MovieDetailScreenState(Content content, std::optional<QString> trailerUrl, std::optional<QString> videoUrl,
                           QObject *parent = nullptr);

    Q_INVOKABLE void watchMovie();
    Q_INVOKABLE void showDownloadDialog();

    bool isOpeningPlayer() const { return _openingPlayer; }
    const std::optional<QString> &openerVideoUrl() const { return _videoUrl; }

protected:
    bool tmdbCreditsAreMovie() const override { return true; }

private:
    QCoro::Task<void> _watchMovie();

    std::optional<QString> _videoUrl;
    bool _openingPlayer = false;
};
