import QtQuick
import Tesmora

// One download card: poster, type badge and status chip, title, progress bar, sizes and the right
// text, and the buttons the record's status allows. Every text and rule comes from the state.
Rectangle {
    id: root
    objectName: "downloadCard"
    required property var card
    property DownloadsScreenState screen
    height: 128
    radius: 12
    color: AppTheme.withOpacity(AppTheme.onSurface, 0.05)

    Item {
        id: poster
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 72
        height: 104
        CachedNetworkImage { id: image; anchors.fill: parent; url: root.card.posterUrl }
        Rectangle {
            anchors.fill: parent
            visible: image.status === Image.Error
            radius: 6
            color: AppTheme.card // opaque: it takes the place of the picture's own error icon
            ThemeIcon { anchors.centerIn: parent; name: "movie"; color: AppTheme.muted; size: 22 }
        }
    }

    Column {
        x: poster.x + poster.width + 14
        anchors.verticalCenter: parent.verticalCenter
        width: buttons.x - x - 14
        spacing: 6
        Row {
            spacing: 8
            Rectangle {
                visible: root.card.badgeText !== ""
                width: badge.implicitWidth + 12; height: 20; radius: 4
                color: AppTheme.withOpacity(root.card.badgeColor, 0.2)
                Text { id: badge; anchors.centerIn: parent; text: root.card.badgeText; color: root.card.badgeColor; font.pixelSize: 11; font.weight: Font.DemiBold }
            }
            Rectangle {
                width: chip.implicitWidth + 12; height: 20; radius: 10
                color: AppTheme.withOpacity(root.card.statusColor, 0.2)
                Text { id: chip; objectName: "statusChip"; anchors.centerIn: parent; text: root.card.statusText; color: root.card.statusColor; font.pixelSize: 11 }
            }
        }
        Text {
            objectName: "cardTitle"
            width: parent.width
            text: root.card.title
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.pixelSize: 15
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Rectangle {
            objectName: "progressTrack"
            width: parent.width
            height: 6
            radius: 3
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.1)
            Rectangle {
                objectName: "progressBar"
                width: parent.width * root.card.barValue
                height: parent.height
                radius: 3
                color: root.card.statusColor
            }
        }
        Item {
            width: parent.width
            height: 18
            Text { objectName: "sizeText"; text: root.card.sizeText; color: AppTheme.withOpacity(AppTheme.onSurface, 0.7); font.pixelSize: 12 }
            Text {
                objectName: "rightText"
                anchors.right: parent.right
                text: root.card.rightText
                color: AppTheme.withOpacity(AppTheme.onSurface, root.card.rightDim ? 0.5 : 0.7)
                font.pixelSize: 12
            }
        }
    }

    Column {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        Repeater {
            model: root.card.buttons
            Rectangle {
                objectName: "action_" + modelData
                width: 32
                height: 32
                radius: 8
                readonly property var look: ({
                    "pause": ["pause", AppTheme.warning], "resume": ["play_arrow", AppTheme.downloadResume], "stop": ["stop", AppTheme.downloadStop],
                    "openFolder": ["folder_open", AppTheme.downloadOpen], "delete": ["delete", AppTheme.downloadDelete] })[modelData]
                color: AppTheme.withOpacity(look[1], 0.12)
                ThemeIcon { anchors.centerIn: parent; name: parent.look[0]; color: parent.look[1]; size: 18 }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: AppTheme.clickCursor(true)
                    onClicked: root.screen.act(modelData, root.card.id)
                }
            }
        }
    }
}
