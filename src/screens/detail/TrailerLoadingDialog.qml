import QtQuick
import QtQuick.Controls
import Tesmora

// The loading dialog of the trailer flow over the page. It cannot be dismissed: clicks outside
// it and Escape are swallowed; the flow closes it.
Item {
    id: dialog
    objectName: "trailerLoadingDialog"
    property string text
    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => { event.accepted = true }

    Rectangle {
        anchors.fill: parent
        color: AppTheme.scrim
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: (wheel) => { wheel.accepted = true }
    }
    Rectangle {
        anchors.centerIn: parent
        width: row.implicitWidth + 48
        height: row.implicitHeight + 40
        radius: 12
        color: AppTheme.surface
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 16
            BusyIndicator {
                width: 28
                height: 28
                running: true
                palette.dark: AppTheme.primary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "trailerLoadingText"
                text: dialog.text
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 15
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
