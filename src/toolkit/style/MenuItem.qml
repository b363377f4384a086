import QtQuick
import QtQuick.Templates as T
import Tesmora

// A row of a menu: white text, the hover overlay while highlighted, a check icon when checked.
T.MenuItem {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding, 44)
    padding: 12
    leftPadding: 16
    rightPadding: control.checkable ? 40 : 16
    font: AppTheme.bodyMedium.font

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        color: control.enabled ? AppTheme.onSurface : AppTheme.disabledForeground
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    indicator: ThemeIcon {
        x: control.width - width - 12
        y: (control.height - height) / 2
        visible: control.checked
        name: "check"
        color: AppTheme.primary
        size: 20
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        color: control.down ? AppTheme.pressedOverlay : control.highlighted ? AppTheme.hoverOverlay : "transparent"
    }

    HoverHandler { cursorShape: AppTheme.clickCursor(control.enabled) }
}
