#include "screens/home/home_routes.h"

#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "toolkit/navigator.h"
#include "widgets/download_dialog.h"

void PlainPageState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

namespace HomeRoutes {
namespace {
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

Route *detail(const char *name, const Content &content, QVariantMap arguments)
{
    auto *state = new PlainPageState(content.title());
    state->content = content;
    state->arguments = std::move(arguments);
    return plainPage(QString::fromLatin1(name), state);
}
} // namespace

Route *plainPage(const QString &name, PlainPageState *state)
{
    return Route::page(QUrl(QStringLiteral("qrc:/Tesmora/screens/home/PlainPage.qml")), state, {}, name);
}

Route *search()
{
    return plainPage(QStringLiteral("search"), new PlainPageState(QStringLiteral("Ara")));
}

Route *allContents(const QString &title, const QList<Content> &items)
{
    auto *state = new PlainPageState(title);
    state->contents = items;
    state->arguments = {{QStringLiteral("title"), title}, {QStringLiteral("count"), items.size()}};
    return plainPage(QStringLiteral("allContents"), state);
}

Route *movieDetail(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl)
{
    return detail("movieDetail", content,
                  {{QStringLiteral("trailerUrl"), optionalText(trailerUrl)},
                   {QStringLiteral("streamUrl"), optionalText(streamUrl)}});
}

Route *seriesDetail(const Content &content, std::optional<QString> trailerUrl)
{
    return detail("seriesDetail", content, {{QStringLiteral("trailerUrl"), optionalText(trailerUrl)}});
}

Route *animeDetail(const Content &content, std::optional<QString> trailerUrl)
{
    return detail("animeDetail", content, {{QStringLiteral("trailerUrl"), optionalText(trailerUrl)}});
}

Route *playerPreferences()
{
    return plainPage(QStringLiteral("playerPreferences"), new PlainPageState(QStringLiteral("Oynatıcı Tercihleri")));
}

void openDownloadDialog(QObject *page, const QString &title, const QString &url, const QString &posterUrl,
                        const QString &contentType, std::optional<QString> episodeNumber,
                        std::optional<QString> seasonNumber)
{
    Navigator *navigator = page ? Navigator::of(page) : nullptr;
    AppStates *states = AppStates::current();
    auto *provider = states ? qobject_cast<DownloadProvider *>(states->get(QStringLiteral("DownloadProvider"))) : nullptr;
    if (!navigator || !provider)
        return;
    DownloadDialog::open(navigator,
                         DownloadDialogArgs{title, url, posterUrl, contentType, std::move(episodeNumber),
                                            std::move(seasonNumber)},
                         provider);
}
} // namespace HomeRoutes
