import QtQuick
import Tesmora

// A new-episode row. "latestEpisodes": poster cards with a label and an age badge, no arrows and
// no paging. The other two: plain tiles between two arrows, paging as the row is scrolled.
Column {
    id: row
    property HomeScreenState home
    property string kind
    readonly property alias rowState: rowState
    readonly property alias list: listView
    readonly property bool paged: kind !== "latestEpisodes"
    objectName: "episodeRow_" + kind
    visible: rowState.model.count > 0
    height: visible ? implicitHeight : 0
    spacing: 14

    EpisodeRowState {
        id: rowState
        home: row.home
        kind: row.kind
    }

    Item {
        width: row.width
        height: Math.max(heading.implicitHeight, seeAll.implicitHeight)
        Text {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            text: rowState.title
            color: AppTheme.onSurface
            font.pixelSize: 22
            font.bold: true
        }
        DesktopButton {
            id: seeAll
            objectName: "episodeSeeAll"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.paged ? "Tümünü Gör" : "Tumunu Gor"
            pressedColor: AppTheme.withOpacity(AppTheme.primary, 0.7)
            onTapped: rowState.seeAll()
        }
    }

    Row {
        width: row.width
        height: 420
        Arrow { visible: row.paged; glyph: "chevron_left"; objectName: "episodeLeftArrow"; onClicked: scroll.go(rowState.arrowTarget(listView.offset, listView.maxOffset, true)) }
        ListView {
            id: listView
            objectName: "episodeList"
            width: row.paged ? row.width - 88 - 72 : row.width
            height: 420
            orientation: ListView.Horizontal
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: rowState.model
            readonly property real offset: contentX - originX
            readonly property real maxOffset: Math.max(0, contentWidth - width)
            onContentXChanged: rowState.scrolled(offset, maxOffset)
            footer: Item { width: 120; height: 1 }
            delegate: Item {
                objectName: "episodeTile_" + index
                width: 240
                height: 420
                Loader {
                    width: 220
                    height: 420
                    active: !row.paged
                    sourceComponent: Item {
                        ContentCard {
                            id: episodeCard
                            anchors.fill: parent
                            card: tile.card
                            large: true
                            onTapped: rowState.tap(index)
                        }
                        Rectangle {
                            // Over the poster's bottom edge, not over the title under it.
                            x: 8
                            width: parent.width - 16
                            y: episodeCard.posterHeight - height - 8
                            height: label.implicitHeight + 12
                            radius: 8
                            color: Qt.rgba(0, 0, 0, 0.8)
                            Text {
                                id: label
                                anchors.centerIn: parent
                                width: parent.width - 12
                                text: tile.label
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                color: "white"
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                        Rectangle {
                            anchors.right: parent.right
                            anchors.top: parent.top
                            anchors.margins: 8
                            width: badge.implicitWidth + 10
                            height: badge.implicitHeight + 4
                            radius: 4
                            color: AppTheme.withOpacity(AppTheme.primary, 0.9)
                            Text { id: badge; anchors.centerIn: parent; text: tile.badge; color: "white"; font.pixelSize: 10 }
                        }
                    }
                }
                Loader {
                    width: 220
                    height: 300
                    active: row.paged
                    sourceComponent: Item {
                        SoftShadow {
                            anchors.fill: parent
                            radius: 12
                            blur: 12
                            offsetY: 4
                            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.35)
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            id: stillFrame
                            color: AppTheme.stillPlaceholder
                            ThemeIcon {
                                anchors.centerIn: parent
                                visible: still.status !== Image.Ready
                                name: row.kind === "latestAnimeEpisodes" ? "auto_awesome" : "movie"
                                size: 50
                            }
                            // Loaded straight from the network, not through the image cache.
                            RoundedImage {
                                id: still
                                radius: stillFrame.radius
                                anchors.fill: parent
                                source: tile.image
                                cache: false
                                asynchronous: true
                                fillMode: Image.PreserveAspectCrop
                            }
                            Rectangle {
                                anchors.fill: parent
                                radius: stillFrame.radius
                                gradient: Gradient {
                                    GradientStop { position: 0; color: "transparent" }
                                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
                                }
                            }
                            Column {
                                x: 12
                                width: parent.width - 24
                                anchors.bottom: parent.bottom
                                anchors.bottomMargin: 12
                                Text {
                                    width: parent.width
                                    text: tile.title
                                    textFormat: Text.PlainText
                                    color: "white"
                                    font.pixelSize: 14
                                    font.bold: true
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                                Text {
                                    text: tile.time
                                    color: Qt.rgba(1, 1, 1, 0.7)
                                    font.pixelSize: 12
                                }
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: AppTheme.clickCursor(true)
                            onClicked: rowState.tap(index)
                        }
                    }
                }
            }
            NumberAnimation {
                id: scroll
                target: listView
                property: "contentX"
                duration: 300
                easing.type: Easing.OutCubic
                function go(offset) {
                    stop();
                    to = listView.originX + offset;
                    start();
                }
            }
        }
        Arrow { visible: row.paged; glyph: "chevron_right"; objectName: "episodeRightArrow"; onClicked: scroll.go(rowState.arrowTarget(listView.offset, listView.maxOffset, false)) }
    }

    component Arrow: Rectangle {
        id: arrow
        property string glyph
        signal clicked()
        width: visible ? 44 : 0
        height: 420
        radius: 10
        color: AppTheme.withOpacity(AppTheme.onSurface, area.containsMouse ? 0.06 : 0)
        ThemeIcon {
            anchors.centerIn: parent
            name: arrow.glyph
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
            size: 36
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onClicked: arrow.clicked()
        }
    }
}
