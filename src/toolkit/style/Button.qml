import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Tesmora

// Raised by default (accent fill, white text); `flat` makes it a text button (accent text, no
// fill). Minimum 88 x 48, radius 12, text 16 weight 600; the hand cursor while enabled.
T.Button {
    id: control

    implicitWidth: Math.max(AppTheme.buttonMinWidth, implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(AppTheme.buttonMinHeight, implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    topPadding: 12
    bottomPadding: 12
    leftPadding: 24
    rightPadding: 24
    spacing: 8
    font: AppTheme.buttonText.font
    icon.width: 20
    icon.height: 20
    icon.color: foreground

    readonly property color foreground: !enabled ? AppTheme.disabledForeground
                                      : flat ? AppTheme.textButtonForeground : AppTheme.buttonForeground

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.foreground
    }

    background: Rectangle {
        implicitWidth: AppTheme.buttonMinWidth
        implicitHeight: AppTheme.buttonMinHeight
        radius: AppTheme.buttonRadius
        color: control.flat
               ? (control.down ? AppTheme.pressedOverlay : control.hovered ? AppTheme.hoverOverlay : "transparent")
               : !control.enabled ? AppTheme.disabledFill
               : control.down ? Qt.darker(AppTheme.buttonBackground, 1.1)
               : control.hovered ? Qt.lighter(AppTheme.buttonBackground, 1.08) : AppTheme.buttonBackground
    }

    HoverHandler { cursorShape: AppTheme.clickCursor(control.enabled) }
}
