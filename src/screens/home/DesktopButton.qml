import QtQuick
import Tesmora

// A flat button that reacts to hover and press: `pressedColor` while pressed, a faint white
// with a thin border while hovered, transparent otherwise (150 ms).
Rectangle {
    id: button
    property alias text: label.text
    property string icon
    property color pressedColor: AppTheme.withOpacity(AppTheme.primary, 0.7)
    property bool isPressed: false
    property bool isHovered: false
    signal tapped()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 14
    radius: 8
    color: isPressed ? pressedColor
                     : AppTheme.withOpacity(AppTheme.onSurface, isHovered ? 0.05 : 0)
    border.width: isHovered ? 1 : 0
    border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.2)
    Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        ThemeIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== ""
            name: button.icon
            color: AppTheme.primary
            size: 18
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            color: AppTheme.primary
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: AppTheme.clickCursor(true)
        onEntered: button.isHovered = true
        onExited: button.isHovered = false
        onPressed: button.isPressed = true
        onReleased: button.isPressed = false
        onCanceled: button.isPressed = false
        onClicked: button.tapped()
    }
}
