// The player page's subtitle style sheet and the subtitle's placing mode.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "screens/video_player/player_dialogs.h"
#include "toolkit/task.h"
#include "utils/log.h"

#include <QPointer>

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

namespace {
// The qrc scheme reads the sheet from the resources built into the program, so a path that doesn't
// match fails when the sheet is opened, not when the program is built.
const QString kStyleSheetSource = QStringLiteral("qrc:/Tesmora/screens/video_player/SubtitleStyleSheet.qml");
} // namespace

// ---------------------------------------------------------------------------------------------
// Subtitle style sheet and placing mode

void VideoPlayerScreenState::_showSubtitleStyleOptionsDialog()
{
    if (_session->disposed() || !_page.shown())
        return;
    // First the route on top of the page: the subtitle dialog this is called from.
    if (Navigator *navigator = Navigator::of(this)) {
        Route *top = navigator->current();
        // The page itself can be on top when no dialog is open; without this comparison the pop
        // would close the player page.
        if (top && top != _page.route())
            navigator->pop();
    }
    // Pushed after the pop, so closing the sheet returns to the video and not to the subtitle
    // dialog.
    _dialogs->push(new SubtitleStyleSheetState(this), QStringLiteral("subtitleStyleSheet"), kStyleSheetSource);
}

// QML reads a QVariantList as a JavaScript array. The colours keep the order of
// subtitleTextColors, and each call builds a new list.
QVariantList VideoPlayerScreenState::subtitleTextColorList() const
{
    QVariantList out;
    for (const QColor &c : subtitleTextColors)
        out << QVariant::fromValue(c);
    return out;
}

QVariantList VideoPlayerScreenState::subtitleBackgroundColorList() const
{
    QVariantList out;
    for (const QColor &c : subtitleBackgroundColors)
        out << QVariant::fromValue(c);
    return out;
}

// Like the other setters for the sheet, this passes the value on to _subtitle and drops it once
// the session is disposed.
void VideoPlayerScreenState::setSubtitleSizeFromSheet(double percent)
{
    if (!_session->disposed())
        _subtitle->setSizePercent(percent);
}

void VideoPlayerScreenState::setSubtitleFontFamilyFromSheet(const QString &family)
{
    if (!_session->disposed())
        _subtitle->setFontFamily(family);
}

void VideoPlayerScreenState::setSubtitleTextColorFromSheet(const QColor &color)
{
    if (!_session->disposed())
        _subtitle->setTextColor(color);
}

void VideoPlayerScreenState::setSubtitleBackgroundColorFromSheet(const QColor &color)
{
    if (!_session->disposed())
        _subtitle->setBackgroundColor(color);
}

void VideoPlayerScreenState::startSubtitlePlacing()
{
    if (!_session->disposed())
        _subtitle->startPlacing();
}

void VideoPlayerScreenState::resetSubtitleStyle()
{
    spawn(_resetSubtitleStyle());
}

// Goes back to the style in the preferences store, not to values fixed here. The vertical position
// is not passed on, so this call hands over only size, colours and font.
QCoro::Task<void> VideoPlayerScreenState::_resetSubtitleStyle()
{
    QPointer<VideoPlayerScreenState> self(this);
    PlayerStylePreferences p;
    try {
        p = co_await services().readStylePreferences();
    } catch (...) { // the preferences store may fail in any way: the style stays
        logIgnoredFailure(lcPlayer, "reading the stored subtitle style");
        co_return;
    }
    // The page may have gone during the read. self is tested first because _session and _page are
    // members and can't be touched once the object is destroyed.
    if (!self || _session->disposed() || !_page.shown())
        co_return;
    _subtitle->reset(p.subtitleSizePercent, p.subtitleColor, p.subtitleBackgroundColor, p.subtitleFontFamily);
}

// Placing runs from startSubtitlePlacing through drags and their ends to applySubtitlePlacing. No
// placing state is kept here; each step is handed to _subtitle.
void VideoPlayerScreenState::dragSubtitle(double dy)
{
    if (!_session->disposed())
        _subtitle->drag(dy);
}

void VideoPlayerScreenState::endSubtitleDrag()
{
    if (!_session->disposed())
        _subtitle->endDrag();
}

void VideoPlayerScreenState::applySubtitlePlacing()
{
    if (!_session->disposed())
        _subtitle->apply();
}

void VideoPlayerScreenState::subtitleBoxClicked()
{
    // The hint tells the user that a click on the subtitle ends placing mode; it does, like
    // "Uygula".
    pointerActivity();
    // Goes through applySubtitlePlacing so that its check for a disposed session covers the click
    // too.
    applySubtitlePlacing();
}
