import QtQuick
import Tesmora

// The drawing of a SnackBarHost: a strip at the bottom (or, floating, a rounded card inset by the
// bar's margin); only the bar takes input. Plain Quick items only: every frame (the splash's too)
// has one, and Quick Controls cost start-up time. The icon is loaded only when a bar has one.
Item {
    id: view
    required property SnackBarHost host
    anchors.fill: parent

    // Made when the first bar shows, then kept: its texts would load the font database, which
    // the first frame of every window (the splash's too) does not need.
    Loader {
        id: barLoader
        anchors.fill: parent
        active: view.host.shown
        sourceComponent: barComponent
        // Once made, the bar stays (hidden between bars).
        onLoaded: active = true
    }

    Component {
        id: barComponent
        Rectangle {
            id: bar
            objectName: "snackBar"
            visible: view.host.shown
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: view.host.margin
            height: Math.max(48, row.implicitHeight + 28)
            radius: view.host.floating ? AppTheme.snackBarRadius : 0
            color: view.host.background

            MouseArea { anchors.fill: parent } // the bar swallows clicks; what is beside it does not

            Row {
                id: row
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 8
                spacing: 12
                Loader {
                    id: icon
                    objectName: "snackBarIcon"
                    active: view.host.icon.length > 0
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: ThemeIcon { name: view.host.icon; color: AppTheme.onPrimary; size: AppTheme.iconSize }
                }
                Text {
                    objectName: "snackBarText"
                    width: row.width - (action.visible ? action.width + row.spacing : 0)
                           - (icon.visible ? icon.width + row.spacing : 0)
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.host.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: view.host.maxLines > 0 ? view.host.maxLines : 1000000
                    elide: Text.ElideRight
                    color: AppTheme.onPrimary
                    font.pixelSize: AppTheme.bodyMedium.size
                    font.weight: view.host.weight
                }
                Text {
                    id: action
                    visible: view.host.hasAction
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.host.actionLabel
                    textFormat: Text.PlainText
                    color: AppTheme.primary
                    font.pixelSize: AppTheme.bodyMedium.size
                    font.weight: Font.DemiBold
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
}
