import QtQuick
import QtQuick.Controls.Basic
import Tesmora

// The accent-coloured button of the account pages; a small white spinner replaces its label while
// `busy`.
Button {
    id: button
    property bool busy: false
    enabled: !busy
    height: 48
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            color: "white"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        BusyIndicator {
            objectName: "spinner"
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 24
            height: 24
            palette.dark: "white"
        }
    }
    background: Rectangle {
        radius: 10
        color: button.enabled ? "#6366F1" : "#4A4C9A"
    }
    ClickCursorArea { target: button }
}
