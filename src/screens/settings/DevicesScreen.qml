import QtQuick
import QtQuick.Controls.Basic
import Tesmora

// The devices page ("Cihazlar"). Behaviour lives in DevicesScreenState.
Rectangle {
    id: page
    objectName: "devicesScreen"
    property DevicesScreenState pageState
    color: "#0F0F23"

    Component.onCompleted: Qt.callLater(function() { if (page && page.pageState) page.pageState.start() })

    Item {
        id: bar
        width: parent.width
        height: 56
        Text {
            id: arrow
            objectName: "backButton"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "\u2190"
            color: "white"
            font.pixelSize: 24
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
                text: page.pageState ? page.pageState.introText : ""
                color: "#B0B0C0"
            }
            Rectangle {
                objectName: "actionError"
                visible: page.pageState && page.pageState.actionError.length > 0
                width: parent.width
                height: actionText.implicitHeight + 16
                radius: 8
                color: Qt.rgba(0.94, 0.27, 0.27, 0.12)
                Text {
                    id: actionText
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pageState ? page.pageState.actionError : ""
                    color: "#EF4444"
                }
            }
            BusyIndicator {
                visible: page.pageState && page.pageState.loading
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
                palette.dark: "#6366F1"
            }
            Column {
                visible: page.pageState && !page.pageState.loading && page.pageState.hasLoadError
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Text {
                    objectName: "loadError"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: page.pageState ? page.pageState.loadError : ""
                    textFormat: Text.PlainText
                    color: "#B0B0B0"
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
                model: page.pageState && !page.pageState.loading && !page.pageState.hasLoadError ? page.pageState.rows : []
                Rectangle {
                    required property var modelData
                    required property int index
                    width: column.width
                    height: 68
                    radius: 12
                    color: "#1A1A2E"
                    Rectangle {
                        id: badge
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 40
                        height: 40
                        radius: 20
                        color: modelData.isCurrent ? "#6366F1" : Qt.rgba(1, 1, 1, 0.1)
                        Text {
                            anchors.centerIn: parent
                            color: "white"
                            text: ({ windows: "\u{1F5A5}", android: "\u{1F916}", phone: "\u{1F4F1}" })[modelData.icon] || "\u{1F4BB}"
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
                            visible: modelData.subtitle.length > 0
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            color: "#9090A0"
                            font.pixelSize: 12
                        }
                    }
                    Button {
                        visible: !modelData.isCurrent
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
                visible: page.pageState && page.pageState.showRevokeAll
                width: parent.width
                text: "\u21AA  Tüm diğer cihazlardan çıkış yap"
                onClicked: page.pageState.revokeAllOthers()
                contentItem: Text { text: parent.text; color: "#FF9800"; horizontalAlignment: Text.AlignHCenter }
                background: Rectangle { radius: 10; color: "transparent"; border.color: "#FF9800" }
            }
        }
    }

    Popup {
        id: dialog
        objectName: "revokeDialog"
        visible: page.pageState && page.pageState.confirmIndex >= 0
        modal: true
        anchors.centerIn: parent
        width: Math.min(400, page.width - 48)
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onClosed: if (page.pageState && page.pageState.confirmIndex >= 0) page.pageState.answerRevoke(false)
        background: Rectangle { radius: 12; color: "#1A1A2E" }
        Column {
            width: parent.width
            spacing: 12
            Text { text: "Oturumu kapat"; color: "white"; font.pixelSize: 18; font.weight: Font.DemiBold }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.pageState ? page.pageState.confirmText : ""
                color: "#D0D0E0"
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
