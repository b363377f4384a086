import QtQuick
import QtQuick.Templates as T
import Tesmora

// A row of a list or a drop-down: white text on the surface, the accent tint when chosen or
// highlighted, the hover overlay under the pointer.
T.ItemDelegate {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 44)
    padding: 12
    leftPadding: 16
    rightPadding: 16
    font: AppTheme.bodyMedium.font

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: !control.enabled ? AppTheme.disabledForeground
               : control.checked ? AppTheme.homeLink : AppTheme.onSurface
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        implicitWidth: 100
        implicitHeight: 44
        color: control.down ? AppTheme.pressedOverlay
               : control.highlighted || control.hovered ? AppTheme.hoverOverlay
               : control.checked ? AppTheme.withOpacity(AppTheme.primary, 0.12) : "transparent"
    }

    HoverHandler { cursorShape: AppTheme.clickCursor(control.enabled) }
}
