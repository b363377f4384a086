import QtQuick
import QtQuick.Templates as T
import Tesmora

// The thumb is always shown while there is something to scroll: thickness 8, radius 6, white 90%
// on a white 15% track, margins 2 across and 4 along the scroll axis.
T.ScrollBar {
    id: control
    readonly property bool across: orientation === Qt.Vertical

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    leftPadding: across ? AppTheme.scrollBarMarginAcross : AppTheme.scrollBarMarginAlong
    rightPadding: leftPadding
    topPadding: across ? AppTheme.scrollBarMarginAlong : AppTheme.scrollBarMarginAcross
    bottomPadding: topPadding
    minimumSize: 0.1
    visible: policy !== T.ScrollBar.AlwaysOff && size < 1.0

    contentItem: Rectangle {
        implicitWidth: AppTheme.scrollBarThickness
        implicitHeight: AppTheme.scrollBarThickness
        radius: AppTheme.scrollBarRadius
        color: AppTheme.scrollBarThumb
    }

    background: Rectangle {
        implicitWidth: AppTheme.scrollBarThickness + 2 * AppTheme.scrollBarMarginAcross
        implicitHeight: AppTheme.scrollBarThickness + 2 * AppTheme.scrollBarMarginAcross
        radius: AppTheme.scrollBarRadius
        color: AppTheme.scrollBarTrack
    }
}
