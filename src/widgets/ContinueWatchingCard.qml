import QtQuick
import Tesmora

// One continue-watching card: poster, time-left chip, the bottom panel (title, optional label,
// year and genres or type word, progress bar), the hover look and the close button. The row gives
// every value and both actions.
Item {
    id: card
    objectName: "continueWatchingCard"
    property var content: ({})          // posterUrl, title, yearText, genresText
    property string remainingText
    property real progress: 0           // percent
    property string episodeLabel
    property bool hovered: false
    property size cardSize: Qt.size(220, 340)
    signal tapped()
    signal removed()

    width: cardSize.width
    height: cardSize.height

    Item {
        id: scaled
        anchors.fill: parent
        scale: card.hovered ? 1.045 : 1
        Behavior on scale { NumberAnimation { duration: 180 } }

        // The shadow deepens on hover: the resting one fades into the deeper one.
        SoftShadow {
            objectName: "restingShadow"
            anchors.fill: parent
            radius: 16
            blur: 8
            offsetY: 2
            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.13)
            opacity: card.hovered ? 0 : 1
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
        }
        SoftShadow {
            objectName: "hoverShadow"
            anchors.fill: parent
            radius: 16
            blur: 22
            offsetY: 8
            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.32)
            opacity: card.hovered ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
        }
        Rectangle {
            id: clip
            anchors.fill: parent
            radius: 16
            color: AppTheme.surface
            clip: true
            CachedNetworkImage {
                objectName: "continuePoster"
                anchors.fill: parent
                radius: clip.radius
                url: card.content.posterUrl ? card.content.posterUrl.toString() : ""
            }
            Rectangle {
                objectName: "timeChip"
                x: 10; y: 10
                width: chipText.implicitWidth + 16
                height: chipText.implicitHeight + 8
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.75)
                border.color: Qt.rgba(1, 1, 1, 0.12)
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: card.remainingText
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                }
            }
            // The bottom panel: its bottom corners are the card's (a rounded box whose top
            // corners lie above the panel, cut off there).
            Item {
                id: panel
                objectName: "continuePanel"
                anchors.bottom: parent.bottom
                width: parent.width
                height: panelColumn.implicitHeight + 24
                clip: true
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: -radius
                    radius: clip.radius
                    color: Qt.rgba(0, 0, 0, 0.68)
                }
                Column {
                    id: panelColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 6
                    Text {
                        objectName: "continueTitle"
                        width: parent.width
                        text: card.content.title || ""
                        textFormat: Text.PlainText
                        color: "white"
                        font.bold: true
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "episodeLabel"
                        width: parent.width
                        visible: card.episodeLabel !== ""
                        text: card.episodeLabel
                        textFormat: Text.PlainText
                        color: Qt.rgba(1, 1, 1, 0.85)
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                    Row {
                        width: parent.width
                        spacing: 6
                        ThemeIcon { name: "calendar_today"; color: Qt.rgba(1, 1, 1, 0.7); size: 11 }
                        Text {
                            objectName: "yearText"
                            text: card.content.yearText || ""
                            color: Qt.rgba(1, 1, 1, 0.7)
                            font.pixelSize: 11
                        }
                        ThemeIcon { name: "movie"; color: Qt.rgba(1, 1, 1, 0.7); size: 11 }
                        Text {
                            objectName: "genresText"
                            width: parent.width - x
                            text: card.content.genresText || ""
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, 0.7)
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 6
                        radius: 4
                        color: Qt.rgba(1, 1, 1, 0.18)
                        Rectangle {
                            objectName: "progressFill"
                            width: parent.width * Math.max(0, Math.min(1, card.progress / 100))
                            height: parent.height
                            radius: 4
                            color: AppTheme.primary
                        }
                    }
                }
            }
            // The veil shows at once, without the animation of the rest.
            Rectangle {
                anchors.fill: parent
                visible: card.hovered
                radius: clip.radius
                color: Qt.rgba(0, 0, 0, 0.13)
                ThemeIcon {
                    anchors.centerIn: parent
                    name: "play_arrow"
                    color: "white"
                    size: 54
                }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: card.hovered ? "white" : "transparent"
            Behavior on border.color { ColorAnimation { duration: 180 } }
        }
    }
    MouseArea {
        objectName: "cardTapArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: AppTheme.clickCursor(true)
        onEntered: card.hovered = true
        onExited: card.hovered = false
        onClicked: card.tapped()
    }
    // Outside the scaled part, above the card's own tap area: its tap stays its own.
    Rectangle {
        objectName: "removeButton"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        width: 32; height: 32
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.8)
        border.color: Qt.rgba(1, 1, 1, 0.3)
        ThemeIcon { anchors.centerIn: parent; name: "close"; color: "white"; size: 16 }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onClicked: card.removed()
        }
    }
}
