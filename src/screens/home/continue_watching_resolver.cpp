/*
 * Resolves one watch-history record to its title and publishes the result as a card map. start
 * passes the record to a coroutine that awaits the home state, then fills _card and _ready before
 * emitting resolved.
 */
#include "screens/home/continue_watching_resolver.h"

#include "screens/home/episode_playback_rules.h"
#include "toolkit/network_images.h"
#include "toolkit/task.h"

namespace {
QCoro::Task<void> resolve(QPointer<ContinueWatchingResolver> resolver, QPointer<HomeScreenState> home,
                          WatchHistory record, std::function<void(const Content &)> done)
{
    if (!home)
        co_return;
    const Content content = co_await home->_getContentForHistory(record);
    // The callback dereferences its pointer without a check, so this test must come first: the
    // card may be destroyed during the await.
    if (resolver)
        done(content);
}
} // namespace

QVariantMap ContinueWatchingResolver::cardFor(const Content &content)
{
    return {{QStringLiteral("posterUrl"), NetworkImages::safeUrl(content.posterUrl())},
            {QStringLiteral("title"), content.title()},
            {QStringLiteral("yearText"), QString::number(content.releaseDate().date().year())},
            {QStringLiteral("genresText"), EpisodePlaybackRules::genresOrTypeText(content)}};
}

void ContinueWatchingResolver::start()
{
    // Without a home or with an index outside the list nothing starts, and ready stays false.
    if (!_home || _index < 0 || _index >= _home->continueWatching().size())
        return;
    QPointer<ContinueWatchingResolver> self(this);
    spawn(resolve(self, QPointer<HomeScreenState>(_home), _home->continueWatching().at(_index),
                  [self](const Content &content) {
                      self->_card = cardFor(content);
                      self->_ready = true;
                      emit self->resolved();
                  }));
}
