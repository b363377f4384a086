import QtQuick
import Tesmora

// The snack bar itself, made by SnackBarView when the first bar shows.
Rectangle {
    id: bar
    required property SnackBarHost host
    objectName: "snackBar"
    visible: bar.host.shown
    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    anchors.margins: bar.host.margin
    height: Math.max(48, row.implicitHeight + 28)
    radius: bar.host.floating ? AppTheme.snackBarRadius : 0
    color: bar.host.background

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
            active: bar.host.icon.length > 0
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: ThemeIcon { name: bar.host.icon; color: AppTheme.onPrimary; size: AppTheme.iconSize }
        }
        Text {
            objectName: "snackBarText"
            width: row.width - (action.visible ? action.width + row.spacing : 0)
                   - (icon.visible ? icon.width + row.spacing : 0)
            anchors.verticalCenter: parent.verticalCenter
            text: bar.host.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: bar.host.maxLines > 0 ? bar.host.maxLines : 1000000
            elide: Text.ElideRight
            color: AppTheme.onPrimary
            font.pixelSize: AppTheme.bodyMedium.size
            font.weight: bar.host.weight
        }
        Text {
            id: action
            visible: bar.host.hasAction
            anchors.verticalCenter: parent.verticalCenter
            text: bar.host.actionLabel
            textFormat: Text.PlainText
            color: AppTheme.primary
            font.pixelSize: AppTheme.bodyMedium.size
            font.weight: Font.DemiBold
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                cursorShape: Qt.PointingHandCursor
                onClicked: bar.host.triggerAction()
            }
        }
    }
}
