import QtQuick
import QtQuick.Controls
import Tesmora

// The devices page ("Cihazlar"). Behaviour lives in DevicesScreenState.
Rectangle {
    id: page
    objectName: "devicesScreen"
    required property DevicesScreenState pageState
    color: AppTheme.background

    Component.onCompleted: Qt.callLater(function() { if (page) page.pageState.start() })

    Item {
        id: bar
        width: parent.width
        height: 56
        ThemeIcon {
            id: arrow
            objectName: "backButton"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_back"
            color: "white"
            size: 24
            MouseArea { anchors.fill: parent; anchors.margins: -8; cursorShape: Qt.PointingHandCursor; onClicked: page.pageState.close() }
        }
        Text {
            anchors.left: arrow.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Cihazlar"
            color: "white"
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
    }

    Flickable {
        ScrollBar.vertical: ScrollBar {}
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 32
        clip: true
        Column {
            id: column
            x: 16
            y: 8
            width: page.width - 32
            spacing: 12

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: page.pageState.introText
                color: AppTheme.muted
            }
            Rectangle {
                objectName: "actionError"
                visible: page.pageState.hasActionError
                width: parent.width
                height: actionText.implicitHeight + 16
                radius: AppTheme.smallRadius
                color: Qt.rgba(0.94, 0.27, 0.27, 0.12)
                Text {
                    id: actionText
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pageState.actionError
                    color: AppTheme.error
                }
            }
            BusyIndicator {
                visible: page.pageState.loading
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
                palette.dark: AppTheme.primary
            }
            Column {
                visible: page.pageState.showLoadError
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Text {
                    objectName: "loadError"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.pageState.loadError
                    textFormat: Text.PlainText
                    color: AppTheme.muted
                }
                Button {
                    objectName: "retryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Tekrar dene"
                    flat: true
                    onClicked: page.pageState.retry()
                }
            }
            Repeater {
                model: page.pageState.showList ? page.pageState.rows : []
                Rectangle {
                    required property var modelData
                    required property int index
                    width: column.width
                    height: 68
                    radius: 12
                    color: AppTheme.surface
                    Rectangle {
                        id: badge
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 20
                        color: modelData.isCurrent ? AppTheme.primary : Qt.rgba(1, 1, 1, 0.1)
                        ThemeIcon {
                            anchors.centerIn: parent
                            name: modelData.glyph
                            size: 22
                        }
                    }
                    Column {
                        anchors.left: badge.right
                        anchors.leftMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        Row {
                            spacing: 8
                            Text { text: modelData.name; color: "white"; font.weight: Font.DemiBold; textFormat: Text.PlainText }
                            Rectangle {
                                visible: modelData.isCurrent
                                width: current.implicitWidth + 12
                                height: current.implicitHeight + 4
                                radius: 6
                                color: Qt.rgba(0.39, 0.4, 0.95, 0.3)
                                Text { id: current; anchors.centerIn: parent; text: "Bu cihaz"; color: "white"; font.pixelSize: 11 }
                            }
                        }
                        Text {
                            visible: modelData.hasSubtitle
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            color: AppTheme.muted
                            font.pixelSize: 12
                        }
                    }
                    Button {
                        visible: modelData.canRevoke
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        text: "Oturumu kapat"
                        onClicked: page.pageState.askRevoke(index)
                    }
                }
            }
            Button {
                objectName: "revokeAllButton"
                visible: page.pageState.showRevokeAll
                width: parent.width
                text: "Tüm diğer cihazlardan çıkış yap"
                onClicked: page.pageState.revokeAllOthers()
                contentItem: Item {
                    implicitHeight: revokeRow.implicitHeight
                    Row {
                        id: revokeRow
                        anchors.centerIn: parent
                        spacing: 8
                        ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "logout"; color: AppTheme.warning; size: 20 }
                        Text { anchors.verticalCenter: parent.verticalCenter; text: "Tüm diğer cihazlardan çıkış yap"; color: AppTheme.warning; font: AppTheme.buttonText.font }
                    }
                }
                background: Rectangle { radius: AppTheme.buttonRadius; color: "transparent"; border.color: AppTheme.warning; border.width: AppTheme.outlinedBorderWidth }
            }
        }
    }

    Popup {
        id: dialog
        objectName: "revokeDialog"
        visible: page.pageState.confirmShown
        modal: true
        anchors.centerIn: parent
        width: Math.min(400, page.width - 48)
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onClosed: page.pageState.answerRevoke(false) // clicking beside it answers no (once)
        background: Rectangle { radius: AppTheme.cardRadius; color: AppTheme.surface }
        Column {
            width: parent.width
            spacing: 12
            Text { text: "Oturumu kapat"; color: "white"; font.pixelSize: 18; font.weight: Font.DemiBold }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.pageState.confirmText
                color: AppTheme.softText
            }
            Row {
                anchors.right: parent.right
                spacing: 8
                Button { text: "İptal"; flat: true; onClicked: page.pageState.answerRevoke(false) }
                Button { text: "Kapat"; flat: true; onClicked: page.pageState.answerRevoke(true) }
            }
        }
    }
}
