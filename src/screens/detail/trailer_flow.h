#pragma once
// The trailer of a detail page: the prefetch of its watch URL and the FRAGMAN flow (TMDB video
// look-up, the stored link, yt-dlp, the trailer player), shared by the movie, series and anime
// pages. A page state calls them with a TrailerFlowPage describing itself.
#include "models/content.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

enum class TrailerPageKind { movie, series, anime };

struct TrailerFlowPage {
    // The page's state object: its navigator, snack bars and still-shown guard are found from it.
    QPointer<QObject> page;
    TrailerPageKind kind = TrailerPageKind::movie;
    Content content;
    // The page's knownTrailerUrl. The setter is called only while the page is shown, and the page
    // redraws itself in it.
    std::function<std::optional<QString>()> knownTrailerUrl;
    std::function<void(const QString &)> setKnownTrailerUrl;
};

namespace TrailerFlow {
// The prefetch, started without waiting at page initialisation once knownTrailerUrl is set:
// with no known link and a TMDB id, stores the watch URL of TMDB's best YouTube trailer.
QCoro::Task<void> fetchTrailerUrlIfNeeded(TrailerFlowPage page);
// The FRAGMAN tap: loading dialog, trailer look-up, then the trailer player or a snack bar.
// Never raises.
QCoro::Task<void> watchTrailer(TrailerFlowPage page);

// yt-dlp's search query for the page's title.
QString searchQuery(TrailerPageKind kind, const Content &content);
// Whether a stored trailer link may be handed to yt-dlp (a link of the video site only).
bool isVideoSiteLink(const QString &url);

inline constexpr const char *kLoadingText = "Fragman yükleniyor...";
inline constexpr const char *kNotOpened = "Fragman açılamadı";
inline constexpr const char *kNotFound = "Fragman bulunamadı";
} // namespace TrailerFlow
