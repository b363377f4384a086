import QtQuick
import QtQuick.Templates as T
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

    // `icon.name` is an icon of the theme's icon font, drawn before the text.
    contentItem: Item {
        // From the text's own width, not the (elided) width it is given: no loop with the button's.
        readonly property bool hasIcon: control.icon.name !== ""
        readonly property bool hasText: control.text !== ""
        implicitWidth: (hasIcon ? glyph.width + (hasText ? label.spacing : 0) : 0) + (hasText ? caption.implicitWidth : 0)
        implicitHeight: Math.max(hasIcon ? glyph.height : 0, hasText ? caption.implicitHeight : 0)
        Row {
            id: label
            anchors.centerIn: parent
            spacing: control.spacing
            ThemeIcon {
                id: glyph
                anchors.verticalCenter: parent.verticalCenter
                visible: control.icon.name !== ""
                name: control.icon.name
                size: control.icon.width
                color: control.foreground
            }
            Text {
                id: caption
                anchors.verticalCenter: parent.verticalCenter
                visible: control.text !== ""
                width: Math.min(implicitWidth, control.availableWidth - (glyph.visible ? glyph.width + label.spacing : 0))
                elide: Text.ElideRight
                text: control.text
                font: control.font
                color: control.foreground
            }
        }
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
