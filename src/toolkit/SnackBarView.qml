import QtQuick
import Tesmora

// The drawing of a SnackBarHost: a strip at the bottom, only the strip takes input. Plain Quick
// items only: every frame (the splash's too) has one, and Quick Controls cost start-up time.
Item {
    id: view
    required property SnackBarHost host
    anchors.fill: parent

    Rectangle {
        id: bar
        visible: view.host.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.max(48, row.implicitHeight + 28)
        color: view.host.background

        MouseArea { anchors.fill: parent } // the strip swallows clicks; what is beside it does not

        Row {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 8
            Text {
                width: row.width - (action.visible ? action.width + row.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: view.host.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 14
            }
            Text {
                id: action
                visible: view.host.hasAction
                anchors.verticalCenter: parent.verticalCenter
                text: view.host.actionLabel
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: 14
                font.weight: 600
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: view.host.triggerAction()
                }
            }
        }
    }
}
