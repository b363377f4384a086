import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmora

// The discover tab: title, the content-type tabs, the three filter menus and a grid per tab.
// DiscoverScreenState holds every rule; it lives as long as this view.
Item {
    id: page
    objectName: "discoverScreen"
    property alias pageState: discover
    // Bands follow the window's width, not this page's (the sidebar takes 210).
    readonly property real windowWidth: Window.width > 0 ? Window.width : width

    DiscoverScreenState { id: discover }
    Component.onCompleted: discover.attachView(page)

    Text {
        id: heading
        x: 24
        y: 8
        text: "Keşfet"
        color: AppTheme.onSurface
        font.pixelSize: 26
        font.bold: true
    }

    TabBar {
        id: tabBar
        objectName: "discoverTabBar"
        anchors.top: heading.bottom
        anchors.topMargin: 12
        x: 24
        width: parent.width - 48
        currentIndex: swipe.currentIndex
        background: Rectangle { color: "transparent" }
        Repeater {
            model: discover.contentTypes
            TabButton {
                objectName: "discoverTab_" + index
                text: modelData
                // A click on the bar is the animated switch; the pages follow.
                onClicked: { discover.tabTapped(index); swipe.currentIndex = index }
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

    RowLayout {
        id: filters
        anchors.top: tabBar.bottom
        anchors.topMargin: 12
        x: 24
        width: parent.width - 48
        height: 44
        spacing: 12

        Item {
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            FilterMenu {
                objectName: "genreMenu"
                anchors.fill: parent
                visible: !discover.isLoadingGenres
                model: discover.genreChoices
                current: discover.selectedGenre
                onChosen: (value) => discover.chooseGenre(value)
            }
            Rectangle {
                objectName: "genreSpinnerBox"
                anchors.fill: parent
                visible: discover.isLoadingGenres
                radius: 10
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.06)
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; running: parent.visible }
            }
        }
        FilterMenu {
            objectName: "yearMenu"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            model: discover.years
            current: discover.selectedYear
            onChosen: (value) => discover.chooseYear(value)
        }
        FilterMenu {
            objectName: "sortMenu"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.fillHeight: true
            model: discover.sortOptions
            current: discover.selectedSort
            onChosen: (value) => discover.chooseSort(value)
        }
    }

    SwipeView {
        id: swipe
        objectName: "discoverPages"
        anchors.top: filters.bottom
        anchors.topMargin: 12
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        // A swipe moves the controller without resetting anything.
        onCurrentIndexChanged: discover.tabSwiped(currentIndex)
        Repeater {
            model: 3
            Item {
                id: tabPage
                readonly property int tab: index
                readonly property var view: { discover.revision; return discover.tabView(tab) }
                readonly property var band: discover.gridBandFor(page.windowWidth)

                BusyIndicator {
                    anchors.centerIn: parent
                    visible: tabPage.view.state === "loading"
                    running: visible
                }
                GridView {
                    id: grid
                    objectName: "discoverGrid_" + tabPage.tab
                    visible: tabPage.view.state === "grid"
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    clip: true
                    cellWidth: width / tabPage.band.columns
                    cellHeight: cellWidth / tabPage.band.aspect
                    model: tabPage.view.cards
                    delegate: Item {
                        width: grid.cellWidth
                        height: grid.cellHeight
                        ContentCard {
                            objectName: "discoverCard_" + modelData.id
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: Math.min(tabPage.band.cardWidth, parent.width - 8)
                            height: parent.height - 12
                            card: modelData
                            showRating: true
                            large: false
                            onTapped: discover.openTitle(tabPage.tab, index)
                        }
                    }
                }
                Column {
                    objectName: "discoverEmpty_" + tabPage.tab
                    visible: tabPage.view.state === "empty"
                    anchors.centerIn: parent
                    spacing: 10
                    ThemeIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "search_off"; color: AppTheme.withOpacity(AppTheme.onSurface, 0.4); size: 56 }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Sonuç bulunamadı"; color: AppTheme.onSurface; font.pixelSize: 18; font.bold: true }
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Filtrelerinizi değiştirmeyi deneyin"; color: AppTheme.withOpacity(AppTheme.onSurface, 0.6); font.pixelSize: 14 }
                    Text { objectName: "discoverCounts"; anchors.horizontalCenter: parent.horizontalCenter; text: tabPage.view.countsText; color: AppTheme.withOpacity(AppTheme.onSurface, 0.45); font.pixelSize: 12 }
                }
            }
        }
    }

    // The blocking spinner while a tapped title's details load.
    Rectangle {
        objectName: "detailSpinner"
        anchors.fill: parent
        visible: discover.detailLoading
        color: AppTheme.withOpacity("black", 0.5)
        MouseArea { anchors.fill: parent; hoverEnabled: true }
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    // One filter dropdown: shows its value; a choice (even the current one) is reported.
    component FilterMenu: ComboBox {
        id: menu
        property string current
        signal chosen(string value)
        displayText: current
        // The row shown as chosen is the value shown, also when it was set from outside.
        currentIndex: count > 0 ? find(current) : -1
        // activated, not currentIndexChanged: choosing the value already shown still counts.
        onActivated: (i) => menu.chosen(menu.textAt(i))
        popup.height: Math.min(300, popup.contentItem.implicitHeight + 2)
        background: Rectangle {
            radius: 10
            color: AppTheme.withOpacity(AppTheme.onSurface, menu.hovered ? 0.09 : 0.06)
            border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.1)
        }
        contentItem: Text {
            leftPadding: 12
            text: menu.displayText
            color: AppTheme.onSurface
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
}
