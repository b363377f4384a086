/*
 * Passes the user's clicks in a dialog or sheet to callbacks or to the player page. Both state
 * objects look up their own route at the moment of the call, so they store no route pointer.
 * Closing goes through the same lookup.
 */
#include "screens/video_player/player_dialogs.h"

#include "screens/video_player/video_player_screen.h"
#include "toolkit/navigator.h"

const QString PlayerChoiceDialogState::kClose = QStringLiteral("Kapat");
const QString PlayerChoiceDialogState::kStyleSettings = QStringLiteral("Stil Ayarları");

PlayerChoiceDialogState::PlayerChoiceDialogState(Options options, QObject *parent)
    : QObject(parent), _o(std::move(options))
{}

void PlayerChoiceDialogState::choose(int row)
{
    // A click that arrives once the route has left the stack runs no action.
    const Route *route = Route::of(this);
    if (!route || !route->isMounted())
        return;
    // The action runs to its end before the dialog closes.
    if (_o.onChoose)
        _o.onChoose(row);
    close();
}

void PlayerChoiceDialogState::openStyle()
{
    const Route *route = Route::of(this);
    if (!route || !route->isMounted() || !_o.onStyle)
        return;
    // The page closes this dialog itself before it opens the sheet.
    _o.onStyle();
}

void PlayerChoiceDialogState::close()
{
    closeRouteOf(this);
}

SubtitleStyleSheetState::SubtitleStyleSheetState(VideoPlayerScreenState *player, QObject *parent)
    : QObject(parent), _player(player)
{}

bool SubtitleStyleSheetState::isOpen() const
{
    const Route *route = Route::of(this);
    return route && route->isMounted();
}

void SubtitleStyleSheetState::close()
{
    closeRouteOf(this);
}

void SubtitleStyleSheetState::startPlacing()
{
    // The sheet can outlive the player state, which is held weakly; it closes either way.
    if (_player)
        _player->startSubtitlePlacing();
    close();
}
