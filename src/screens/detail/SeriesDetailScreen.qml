import QtQuick
import QtQuick.Controls
import Tesmora

// The series and anime pages: facts, seasons with their menu, description, cast, İZLE and
// FRAGMAN, then the selected season's episodes with their stills and progress.
DetailScaffold {
    id: page
    objectName: pageState && pageState.isAnime ? "animeDetailScreen" : "seriesDetailScreen"
    readonly property var showState: pageState
    readonly property bool anime: pageState ? pageState.isAnime : false
    readonly property bool seasonsShown: showState && !showState.isLoadingSeasons && showState.seasonCount > 0
    // The gaps between the parts are the page's own (the anime page's are smaller).
    columnSpacing: 0

    FactsLine { width: parent.width; pageWidth: page.width; pageState: page.pageState }
    Item { width: 1; height: 16 }
    Column {
        objectName: "seasonSection"
        visible: page.seasonsShown
        width: parent.width
        spacing: 12
        Item {
            width: parent.width
            height: 28
            Text { text: "Sezonlar"; color: "white"; font.pixelSize: 20; font.bold: true }
            Text {
                objectName: "seasonCountText"
                anchors.right: parent.right
                text: (page.showState ? page.showState.seasonCount : 0) + " Sezon"
                color: AppTheme.withOpacity("white", 0.7)
                font.pixelSize: 14
            }
        }
        Rectangle {
            id: selector
            objectName: "seasonSelector"
            width: parent.width
            height: 52
            radius: 8
            color: Qt.rgba(1, 1, 1, 0.08)
            border.color: Qt.rgba(1, 1, 1, 0.25)
            Text {
                objectName: "seasonSelectorText"
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Sezon " + (page.showState ? page.showState.selectedSeason : 1)
                color: "white"
                font.pixelSize: 16
            }
            ThemeIcon {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: 24
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: AppTheme.clickCursor(true)
                onClicked: if (page.showState.seasonCount > 0) seasonMenu.open()
            }
            // A popup menu over the selector: it holds the input while open (a click beside it or
            // Escape closes it, the page does not scroll under it), and should the page move all
            // the same it closes rather than drift off its selector.
            Popup {
                id: seasonMenu
                objectName: "seasonMenu"
                y: 0
                modal: true
                dim: false
                focus: true
                closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
                width: Math.max(selector.width, isFinite(selector.width) ? 0 : 280)
                padding: 0
                background: Rectangle { color: AppTheme.surface; radius: 8; border.color: Qt.rgba(1, 1, 1, 0.15) }
                Connections {
                    target: page
                    enabled: seasonMenu.visible
                    function onScrollYChanged() { seasonMenu.close() }
                }
                contentItem: Column {
                    Repeater {
                        model: page.showState ? page.showState.seasonMenuItems : []
                        delegate: Rectangle {
                            objectName: "seasonMenuItem_" + modelData.value
                            width: seasonMenu.width
                            height: 48
                            radius: 8
                            color: itemArea.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : "transparent"
                            Text {
                                anchors.left: parent.left
                                anchors.leftMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.label
                                color: "white"
                                font.pixelSize: 15
                            }
                            MouseArea {
                                id: itemArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: AppTheme.clickCursor(true)
                                onClicked: {
                                    seasonMenu.close()
                                    page.showState.chooseSeason(modelData.value)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    Item { width: 1; height: 24; visible: page.seasonsShown }
    ExpandableDescription { width: parent.width; description: page.pageState ? page.pageState.description : "" }
    Item { width: 1; height: page.anime ? 24 : 32 }
    CastStrip { width: parent.width; pageState: page.pageState; roomyLoading: !page.anime }
    Item { width: 1; height: page.anime ? 28 : 32 }
    Flow {
        width: parent.width
        spacing: 16
        DetailActionButton { objectName: "watchButton"; label: "İZLE"; icon: "play_arrow"; onClicked: page.showState.watchFirstEpisode() }
        DetailActionButton { objectName: "trailerButton"; label: "FRAGMAN"; icon: "info"; onClicked: page.pageState.watchTrailer() }
    }
    Item { width: 1; height: 24 }

    belowContent: Column {
        objectName: "episodeSection"
        visible: page.showState && !page.showState.isLoadingSeasons && page.showState.episodeRows.length > 0
        width: parent ? parent.width : 0
        spacing: 16
        Text {
            objectName: "episodeHeading"
            text: "Sezon " + (page.showState ? page.showState.selectedSeason : 1) + " Bölümleri"
            color: "white"
            font.pixelSize: 22
            font.bold: true
        }
        Repeater {
            model: page.showState ? page.showState.episodeRows : []
            delegate: Rectangle {
                objectName: "episodeRow_" + index
                width: parent ? parent.width : 0
                height: Math.max(80, texts.implicitHeight) + 24
                radius: 12
                color: Qt.rgba(0.5, 0.5, 0.5, 0.12)
                border.color: Qt.rgba(1, 1, 1, 0.1)
                EpisodeStillWithProgress {
                    id: still
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    stillUrl: modelData.still
                    progress: modelData.progress
                    onTapped: page.showState.watchEpisode(index)
                }
                Column {
                    id: texts
                    anchors.left: still.right
                    anchors.leftMargin: 16
                    anchors.right: download.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Text { text: modelData.number; color: "white"; font.bold: true; font.pixelSize: 15; textFormat: Text.PlainText }
                    Text {
                        objectName: "episodeName"
                        width: parent.width
                        text: modelData.name
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 15
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "episodeOverview"
                        width: parent.width
                        text: modelData.overview
                        textFormat: Text.PlainText
                        color: AppTheme.withOpacity("white", 0.6)
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                }
                Rectangle {
                    id: download
                    objectName: "episodeDownload"
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 40
                    radius: 20
                    color: downloadArea.containsMouse ? Qt.rgba(1, 1, 1, 0.15) : "transparent"
                    ThemeIcon { anchors.centerIn: parent; name: "download"; size: 22 }
                    MouseArea {
                        id: downloadArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: AppTheme.clickCursor(true)
                        onClicked: page.showState.downloadEpisode(index)
                    }
                    ToolTip.visible: downloadArea.containsMouse
                    ToolTip.text: "İndir"
                }
            }
        }
    }
}
