#pragma once
// Finds yt-dlp and has it turn a trailer link, a bare video id or a search query into stream URLs.
// Nothing is downloaded: yt-dlp only prints the URLs, which the player opens.
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// What yt-dlp printed: the stream, and the separate audio of the same trailer when the chosen
// video carries none (yt-dlp prints it on the second line).
struct TrailerStream {
    QString videoUrl;
    std::optional<QString> audioUrl;
};

class TrailerDownloadService {
public:
    // The video site's watch-page prefix and the two domains a stored trailer link must contain.
    static QString youtubeWatchPrefix(); // ends in "/watch?v="
    static QString youtubeDomain();
    static QString youtubeShortDomain();

    // Never raises: none when yt-dlp cannot be found, fails, or prints no http(s) URL first.
    static QCoro::Task<std::optional<TrailerStream>> downloadTrailer(QString input);

    // The text handed to yt-dlp: http(s) links as they are, 10-15 characters without a blank as a
    // video id (its watch URL), anything else (a search query) unchanged; trimmed.
    static QString _normalizeUrl(const QString &input);

    // The full path yt-dlp is run by: found once on the search path (absolute folders only) and
    // answering --version, else beside the executable. None when there is none (nothing cached).
    static QCoro::Task<std::optional<QString>> _getYtDlpPath();

    // The arguments of a run for `q` (yt-dlp's own config files are never read, and `q` can never
    // be taken for an option).
    static QStringList arguments(const QString &q);
    // The folder yt-dlp runs in: the application's own, so no config file of another folder applies.
    static QString workingFolder();
    // The stream of a successful run's standard output, or none.
    static std::optional<TrailerStream> parseOutput(const QString &standardOutput);

    static std::optional<QString> cachedYtDlpPath();
    static void resetCacheForTesting();
    // Test seam: the folder searched "beside the executable" (empty: the real one).
    static void setExecutableFolderForTesting(const QString &folder);
};
