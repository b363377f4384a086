#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// Opens the next episode from a running player page, given the page's context (its state
// object). It completes once it has replaced the page, or has decided not to (a message, a
// detail page pushed instead); the page then takes the hand-over back.
using NextEpisodeCallback = std::function<QCoro::Task<void>(QObject *context)>;

// The player page's ten arguments, fixed for the page's life.
struct VideoPlayerArgs {
    QString title;
    QString videoUrl;
    std::optional<QString> contentId;
    std::optional<QString> contentType; // "movie", "series", "anime"
    std::optional<QString> posterUrl;
    std::optional<QString> episodeNumber;
    std::optional<QString> seasonNumber;
    std::optional<QString> episodeId;
    bool isTrailer = false;
    NextEpisodeCallback onNextEpisode; // empty when there is none
};
