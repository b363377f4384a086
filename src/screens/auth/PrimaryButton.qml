import QtQuick
import QtQuick.Controls
import Tesmora

// The accent-coloured button of the account pages; a small white spinner replaces its label while
// `busy`.
Button {
    id: button
    property bool busy: false
    enabled: !busy
    height: AppTheme.buttonMinHeight
    contentItem: Item {
        Text {
            anchors.centerIn: parent
            visible: !button.busy
            text: button.text
            color: AppTheme.buttonForeground
            font: AppTheme.buttonText.font
        }
        BusyIndicator {
            objectName: "spinner"
            anchors.centerIn: parent
            visible: button.busy
            running: button.busy
            width: 24
            height: 24
            palette.dark: AppTheme.onPrimary
        }
    }
    ClickCursorArea { target: button }
}
