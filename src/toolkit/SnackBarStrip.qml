import QtQuick
import Tesmora

// The snack bar itself, made by SnackBarView when the first bar shows. The root only spans the
// frame (the loader sizes it); the strip at its bottom is what is drawn and takes input.
Item {
    id: strip
    required property SnackBarHost host

    Rectangle {
        id: bar
        objectName: "snackBar"
        visible: strip.host.shown
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: strip.host.margin
        height: Math.max(48, row.implicitHeight + 28)
        radius: !strip.host.floating ? 0 : strip.host.radius > 0 ? strip.host.radius : AppTheme.snackBarRadius
        color: strip.host.background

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
                active: strip.host.icon.length > 0
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: ThemeIcon { name: strip.host.icon; color: AppTheme.onPrimary; size: AppTheme.iconSize }
            }
            Text {
                objectName: "snackBarText"
                width: row.width - (action.visible ? action.width + row.spacing : 0)
                       - (icon.visible ? icon.width + row.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: strip.host.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: strip.host.maxLines > 0 ? strip.host.maxLines : 1000000
                elide: Text.ElideRight
                color: AppTheme.onPrimary
                font.pixelSize: AppTheme.bodyMedium.size
                font.weight: strip.host.weight
            }
            Text {
                id: action
                visible: strip.host.hasAction
                anchors.verticalCenter: parent.verticalCenter
                text: strip.host.actionLabel
                textFormat: Text.PlainText
                color: AppTheme.primary
                font.pixelSize: AppTheme.bodyMedium.size
                font.weight: Font.DemiBold
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -8
                    cursorShape: Qt.PointingHandCursor
                    onClicked: strip.host.triggerAction()
                }
            }
        }
    }
}
