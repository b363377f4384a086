import QtQuick
import QtQuick.Controls
import Tesmora

// The all-contents page: an app bar with the title, then the grid of titles or episodes with a
// spinner cell while more pages may come. The state decides the mode, paging and taps.
Rectangle {
    id: page
    objectName: "allContentsScreen"
    required property AllContentsScreenState pageState
    color: AppTheme.surface

    Rectangle {
        id: appBar
        width: parent.width
        height: 56
        color: AppTheme.surface
        ThemeIcon {
            id: back
            objectName: "backButton"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "arrow_back"
            color: "white"
            size: 24
            MouseArea {
                anchors.fill: parent
                anchors.margins: -8
                cursorShape: AppTheme.clickCursor(true)
                onClicked: page.pageState.close()
            }
        }
        Text {
            objectName: "allContentsTitle"
            x: 64
            anchors.verticalCenter: parent.verticalCenter
            text: page.pageState.title
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 20
            font.bold: true
        }
    }

    GridView {
        id: grid
        objectName: "allContentsGrid"
        x: 40
        y: appBar.height + 40
        readonly property real extra: page.pageState.episodeMode ? 0 : 24
        // The grid's own width gives the columns; each cell carries its spacing on the right.
        readonly property real available: Math.max(1, page.width - 40 - 56 - extra)
        readonly property var geo: page.pageState.gridFor(available)
        width: available + geo.columnSpacing
        height: page.height - y - 56
        cellWidth: geo.cellWidth + geo.columnSpacing
        cellHeight: geo.cellHeight + geo.rowSpacing
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.pageState.model
        footer: Item { width: 1; height: grid.extra }
        onContentYChanged: page.pageState.onScroll(contentY - originY, Math.max(0, contentHeight - height))
        delegate: Item {
            width: grid.geo.cellWidth
            height: grid.geo.cellHeight
            Loader {
                anchors.fill: parent
                active: kind === "title"
                sourceComponent: ContentCard {
                    card: cell.card
                    showRating: true
                    large: true
                    rank: cell.rank
                    onTapped: page.pageState.tap(index)
                }
            }
            Loader {
                anchors.fill: parent
                active: kind === "episode"
                sourceComponent: EpisodeCell {
                    objectName: "episodeCell_" + index
                    data_: cell
                    onTapped: page.pageState.tap(index)
                }
            }
            Loader {
                anchors.fill: parent
                active: kind === "spinner"
                sourceComponent: Item {
                    objectName: "spinnerCell"
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: true
                        palette.dark: AppTheme.primary
                    }
                }
            }
        }
    }

    // The blocking spinner of a detail fetch; it cannot be dismissed.
    Rectangle {
        objectName: "detailDialog"
        anchors.fill: parent
        visible: page.pageState.detailDialogOpen
        color: AppTheme.halfShade
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
            palette.dark: AppTheme.primary
        }
    }

    component EpisodeCell: Item {
        id: cellRoot
        property var data_: ({})
        property bool isHovered: false
        signal tapped()
        Column {
            width: parent.width
            spacing: 8
            Rectangle {
                x: Math.max(0, (parent.width - width) / 2)
                width: Math.min(180 + 12, cellRoot.width)
                height: Math.min(220 + 12, cellRoot.height - 60)
                radius: 10
                border.width: 2
                border.color: cellRoot.isHovered ? "white" : "transparent"
                color: cellRoot.isHovered ? Qt.rgba(1, 1, 1, 0.04) : "transparent"
                Behavior on border.color { ColorAnimation { duration: 150 } }
                SoftShadow {
                    anchors.fill: parent
                    z: -1
                    radius: parent.radius
                    blur: 16
                    offsetY: 4
                    color: AppTheme.withOpacity(AppTheme.homeShadow, 0.25)
                    opacity: cellRoot.isHovered ? 1 : 0
                    visible: opacity > 0
                    Behavior on opacity { NumberAnimation { duration: 150 } }
                }
                CachedNetworkImage {
                    anchors.fill: parent
                    anchors.margins: 6
                    url: cellRoot.data_.image || ""
                    radius: 6
                }
            }
            Text {
                width: parent.width
                text: cellRoot.data_.title || ""
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                maximumLineCount: 2
                elide: Text.ElideRight
                wrapMode: Text.Wrap
            }
            Text {
                text: cellRoot.data_.time || ""
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13
            }
        }
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onEntered: cellRoot.isHovered = true
            onExited: cellRoot.isHovered = false
            onClicked: cellRoot.tapped()
        }
    }
}
