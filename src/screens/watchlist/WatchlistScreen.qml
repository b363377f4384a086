import QtQuick
import QtQuick.Controls
import Tesmora

// The watchlist tab: heading with counts, four tabs, a grid (or the tab's empty view) per tab, and
// the remove dialog. WatchlistScreenState holds every rule; it lives as long as this view.
Item {
    id: page
    objectName: "watchlistScreen"
    property alias pageState: watchlist
    readonly property real windowWidth: Window.width > 0 ? Window.width : width

    WatchlistScreenState { id: watchlist }
    Component.onCompleted: watchlist.attachView(page)

    Item {
        id: header
        x: 24
        y: 8
        width: parent.width - 48
        height: 44
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "İzleme Listem"
            color: AppTheme.onSurface
            font.pixelSize: 26
            font.bold: true
        }
        Row {
            objectName: "watchlistCounts"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            visible: watchlist.countsShown
            CountChip { objectName: "movieCount"; icon: "movie"; count: watchlist.movieCount; tint: AppTheme.primary }
            CountChip { objectName: "seriesCount"; icon: "tv"; count: watchlist.seriesCount; tint: AppTheme.seriesTint }
            CountChip { objectName: "animeCount"; icon: "auto_awesome"; count: watchlist.animeCount; tint: AppTheme.amber }
            Rectangle {
                width: totalLabel.width + 20
                height: 30
                radius: 15
                color: AppTheme.withOpacity(AppTheme.primary, 0.2)
                Text { id: totalLabel; objectName: "totalText"; anchors.centerIn: parent; text: watchlist.totalText; color: AppTheme.onSurface; font.pixelSize: 13; font.bold: true }
            }
        }
    }

    TabBar {
        id: tabBar
        objectName: "watchlistTabBar"
        anchors.top: header.bottom
        anchors.topMargin: 12
        x: 24
        width: parent.width - 48
        currentIndex: swipe.currentIndex
        background: Rectangle { color: "transparent" }
        Repeater {
            model: watchlist.tabs
            TabButton {
                objectName: "watchlistTab_" + index
                text: modelData
                onClicked: swipe.currentIndex = index
                contentItem: Text {
                    text: parent.text
                    horizontalAlignment: Text.AlignHCenter
                    color: parent.checked ? AppTheme.onSurface : AppTheme.withOpacity(AppTheme.onSurface, 0.5)
                    font.pixelSize: 15
                    font.bold: parent.checked
                }
                background: Rectangle {
                    color: "transparent"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 3
                        radius: 2
                        color: AppTheme.primary
                        visible: parent.parent.checked
                    }
                }
            }
        }
    }

    SwipeView {
        id: swipe
        anchors.top: tabBar.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        Repeater {
            model: 4
            Item {
                id: tabPage
                readonly property int tab: index
                readonly property var view: { watchlist.revision; return watchlist.tabView(tab) }
                readonly property var band: watchlist.gridBandFor(page.windowWidth)

                BusyIndicator {
                    anchors.centerIn: parent
                    visible: tabPage.view.state === "loading"
                    running: visible
                }
                Column {
                    objectName: "watchlistEmpty_" + tabPage.tab
                    visible: tabPage.view.state === "empty"
                    anchors.centerIn: parent
                    spacing: 12
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 88
                        height: 88
                        radius: 44
                        color: AppTheme.withOpacity(AppTheme.primary, 0.15)
                        ThemeIcon { anchors.centerIn: parent; name: tabPage.view.emptyIcon; size: 36; color: AppTheme.primary }
                    }
                    Text { objectName: "emptyTitle"; anchors.horizontalCenter: parent.horizontalCenter; text: tabPage.view.emptyTitle; color: AppTheme.onSurface; font.pixelSize: 18; font.bold: true }
                    Text { objectName: "emptyHint"; anchors.horizontalCenter: parent.horizontalCenter; text: tabPage.view.emptyHint; color: AppTheme.withOpacity(AppTheme.onSurface, 0.6); font.pixelSize: 14 }
                }
                GridView {
                    id: grid
                    objectName: "watchlistGrid_" + tabPage.tab
                    visible: tabPage.view.state === "grid"
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    clip: true
                    cellWidth: width / tabPage.band.columns
                    cellHeight: cellWidth / tabPage.band.aspect
                    model: tabPage.view.cells
                    delegate: Item {
                        id: cell
                        width: grid.cellWidth
                        height: grid.cellHeight
                        ContentCard {
                            id: cardView
                            objectName: "watchlistCard_" + modelData.card.id
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(tabPage.band.cardWidth, parent.width - 8)
                            height: parent.height - 12
                            card: modelData.card
                            showRating: true
                            large: false
                            onTapped: watchlist.openEntry(tabPage.tab, index)
                        }
                        Text {
                            objectName: "note"
                            visible: modelData.hasNote
                            x: cardView.x + 8
                            y: cardView.y + cardView.height - 48
                            width: cardView.width - 16
                            text: modelData.note
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            color: AppTheme.onSurface
                            font.pixelSize: 11
                            style: Text.Outline
                            styleColor: "black"
                        }
                        Rectangle {
                            objectName: "removeButton_" + modelData.card.id
                            x: cardView.x + cardView.width - width - 6
                            y: 6
                            width: 28
                            height: 28
                            radius: 14
                            color: AppTheme.withOpacity("black", removeArea.containsMouse ? 0.8 : 0.6)
                            ThemeIcon { anchors.centerIn: parent; name: "close"; color: "white"; size: 13 }
                            MouseArea {
                                id: removeArea
                                anchors.fill: parent
                                hoverEnabled: true
                                cursorShape: AppTheme.clickCursor(true)
                                onClicked: watchlist.askRemove(tabPage.tab, index)
                            }
                        }
                    }
                }
            }
        }
    }

    // The dialog follows the state (a tap outside closes it the way "İptal" does).
    Connections {
        target: watchlist
        function onChanged() {
            if (watchlist.removeDialogOpen && !removeDialog.visible)
                removeDialog.open()
            else if (!watchlist.removeDialogOpen && removeDialog.visible)
                removeDialog.close()
        }
    }

    Popup {
        id: removeDialog
        objectName: "removeDialog"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        padding: 24
        // A tap outside closes it like "İptal".
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onClosed: if (watchlist.removeDialogOpen) watchlist.cancelRemove()
        background: Rectangle { radius: 16; color: AppTheme.surface }
        contentItem: Column {
            spacing: 14
            Row {
                spacing: 10
                ThemeIcon { name: "bookmark"; size: 22; color: AppTheme.error }
                Text { text: "Listeden Çıkar"; color: AppTheme.onSurface; font.pixelSize: 18; font.bold: true }
            }
            Text {
                objectName: "removeQuestion"
                width: 332
                text: watchlist.removeQuestion
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.8)
                font.pixelSize: 14
            }
            Row {
                anchors.right: parent.right
                spacing: 10
                Button { objectName: "cancelRemove"; text: "İptal"; flat: true; onClicked: watchlist.cancelRemove() }
                Button {
                    objectName: "confirmRemove"
                    text: "Çıkar"
                    background: Rectangle {
                        implicitWidth: 88
                        implicitHeight: 48
                        radius: 12
                        color: parent.hovered ? Qt.lighter(AppTheme.error, 1.08) : AppTheme.error
                    }
                    onClicked: watchlist.confirmRemove()
                }
            }
        }
    }

    component CountChip: Rectangle {
        property string icon
        property int count
        property color tint
        width: chipRow.width + 16
        height: 30
        radius: 15
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 4
            ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: parent.parent.icon; size: 16; color: parent.parent.tint }
            Text { objectName: "countValue"; text: parent.parent.count; font.pixelSize: 13; font.bold: true; color: parent.parent.tint }
        }
    }
}
