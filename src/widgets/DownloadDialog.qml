import QtQuick
import QtQuick.Controls
import Tesmora

// The download dialog: a dimmed page with a 500-wide dark panel (heading, the item, the target
// folder with "Seç", "İptal" and the start button). A click beside the panel or Escape closes it.
Item {
    id: dialog
    objectName: "downloadDialog"
    required property DownloadDialogState pageState
    focus: true
    Keys.onEscapePressed: pageState.close()

    Rectangle {
        objectName: "downloadDialogScrim"
        anchors.fill: parent
        color: AppTheme.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: dialog.pageState.close()
        }
    }

    Rectangle {
        id: panel
        objectName: "downloadDialogPanel"
        anchors.centerIn: parent
        width: 500
        height: body.implicitHeight + 48
        radius: 16
        color: AppTheme.surface
        MouseArea { anchors.fill: parent } // clicks on the panel stay on the panel

        Column {
            id: body
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            // Header.
            Item {
                width: parent.width
                height: 36
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    ThemeIcon { name: "download"; color: AppTheme.primary; size: 22 }
                    Text {
                        objectName: "downloadDialogHeading"
                        anchors.verticalCenter: parent.verticalCenter
                        text: dialog.pageState.heading
                        color: AppTheme.onSurface
                        font.pixelSize: 18
                        font.weight: Font.Bold
                    }
                }
                ThemeIcon {
                    objectName: "downloadDialogClose"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    name: "close"
                    color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
                    size: 18
                    MouseArea { anchors.fill: parent; anchors.margins: -8; cursorShape: AppTheme.clickCursor(true); onClicked: dialog.pageState.close() }
                }
            }

            // The item.
            Row {
                width: parent.width
                spacing: 14
                Item {
                    width: 60
                    height: 90
                    CachedNetworkImage {
                        id: poster
                        objectName: "downloadDialogPoster"
                        anchors.fill: parent
                        url: dialog.pageState.posterUrl
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: poster.status === Image.Error
                        radius: 6
                        color: AppTheme.dialogField
                        ThemeIcon { anchors.centerIn: parent; name: "movie"; color: AppTheme.muted; size: 22 }
                    }
                }
                Column {
                    width: parent.width - 74
                    spacing: 6
                    Text {
                        objectName: "downloadDialogTitle"
                        width: parent.width
                        text: dialog.pageState.title
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "downloadDialogType"
                        text: dialog.pageState.typeLabel
                        color: AppTheme.muted
                        font.pixelSize: 13
                    }
                    Text {
                        objectName: "downloadDialogEpisode"
                        visible: dialog.pageState.episodeLine !== ""
                        text: dialog.pageState.episodeLine
                        textFormat: Text.PlainText
                        color: AppTheme.muted
                        font.pixelSize: 13
                    }
                }
            }

            // The target folder.
            Text {
                text: "İndirme Klasörü"
                color: AppTheme.onSurface
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Rectangle {
                width: parent.width
                height: 52
                radius: 10
                color: "transparent"
                border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.15)
                Text {
                    objectName: "downloadDialogFolder"
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    width: parent.width - pickButton.width - 36
                    text: dialog.pageState.folderText
                    textFormat: Text.PlainText
                    color: AppTheme.withOpacity(AppTheme.onSurface, dialog.pageState.hasFolder ? 0.9 : 0.5)
                    font.pixelSize: 13
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Button {
                    id: pickButton
                    objectName: "downloadDialogPick"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Seç"
                    icon.name: "folder_open"
                    onClicked: dialog.pageState.selectPath()
                }
            }

            // Actions.
            Row {
                anchors.right: parent.right
                spacing: 12
                Button {
                    objectName: "downloadDialogCancel"
                    flat: true
                    text: "İptal"
                    onClicked: dialog.pageState.close()
                }
                Button {
                    objectName: "downloadDialogStart"
                    enabled: !dialog.pageState.isStarting
                    text: dialog.pageState.startLabel
                    icon.name: dialog.pageState.isStarting ? "" : "download"
                    leftPadding: dialog.pageState.isStarting ? 36 : 24
                    onClicked: dialog.pageState.startDownload()
                    BusyIndicator {
                        visible: dialog.pageState.isStarting
                        running: visible
                        width: 18
                        height: 18
                        anchors.verticalCenter: parent.verticalCenter
                        x: 12
                        palette.dark: AppTheme.onPrimary
                    }
                }
            }
        }
    }
}
