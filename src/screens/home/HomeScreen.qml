import QtQuick
import QtQuick.Controls
import Tesmora

// The home shell: the 210-px sidebar (logo, five tabs, full screen) and, beside it, the search
// pill above the page of the selected tab. Behaviour lives in HomeScreenState.
Item {
    id: page
    objectName: "homeScreen"
    property HomeScreenState pageState
    readonly property var band: pageState ? pageState.pillBand(width) : ({})

    Component.onCompleted: if (pageState) pageState.attachView(page)

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: AppTheme.background }
            GradientStop { position: 1; color: AppTheme.surface }
        }
    }

    // ---- Sidebar
    Item {
        id: sidebar
        objectName: "sidebar"
        width: 210
        height: parent.height

        Column {
            id: sideTop
            width: parent.width
            Item {
                id: logo
                objectName: "logo"
                width: parent.width
                height: 72 + 32
                Image {
                    id: logoImage
                    anchors.centerIn: parent
                    height: 72
                    fillMode: Image.PreserveAspectFit
                    source: page.pageState ? page.pageState.logoSource : ""
                    visible: status === Image.Ready
                }
                Text {
                    anchors.centerIn: parent
                    visible: logoImage.status !== Image.Ready
                    text: "TESMORA"
                    color: AppTheme.onSurface
                    font.pixelSize: 24
                    font.weight: Font.Black
                    font.letterSpacing: 2
                }
                // A pan that starts on the logo moves the window with the pointer.
                MouseArea {
                    anchors.fill: parent
                    property point origin
                    property bool panning: false
                    onPressed: (mouse) => { origin = Qt.point(mouse.x, mouse.y); panning = false }
                    onPositionChanged: (mouse) => {
                        if (pressed && !panning && Math.abs(mouse.x - origin.x) + Math.abs(mouse.y - origin.y) > 4) {
                            panning = true
                            page.pageState.dragWindow()
                        }
                    }
                }
            }
            Rectangle {
                x: 20
                width: parent.width - 40
                height: 1
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.08)
            }
            Item { width: 1; height: 16 }
            Repeater {
                model: page.pageState ? page.pageState.tabs : []
                SideNavItem {
                    objectName: "navItem_" + index
                    label: modelData.label
                    icon: modelData.icon
                    selected: page.pageState.selectedIndex === index
                    onClicked: page.pageState.onItemTapped(index)
                }
            }
        }

        SideNavItem {
            objectName: "fullScreenButton"
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 20
            label: page.pageState ? page.pageState.fullScreenLabel : ""
            icon: page.pageState && page.pageState.isFullScreen ? "fullscreen_exit" : "fullscreen"
            selected: false
            onClicked: page.pageState.toggleFullScreen()
        }
    }

    // ---- Top bar and the page of the selected tab
    Item {
        id: contentColumn
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height

        Item {
            id: topBar
            width: parent.width
            height: (page.band.height || 48) + 2 * (page.band.paddingTopBottom || 20)
            Rectangle {
                id: pill
                objectName: "searchPill"
                x: page.band.paddingSides || 36
                y: page.band.paddingTopBottom || 20
                width: parent.width - 2 * x
                height: page.band.height || 48
                radius: height / 2
                color: AppTheme.withOpacity(AppTheme.onSurface, pillArea.containsMouse ? 0.09 : 0.06)
                border.color: AppTheme.withOpacity(AppTheme.onSurface, 0.1)
                Behavior on height { NumberAnimation { duration: 200 } }
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 18
                    width: parent.width - 36
                    spacing: 10
                    ThemeIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.6)
                        size: page.band.iconSize || 20
                    }
                    Text {
                        width: parent.width - 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.pageState ? page.pageState.searchPlaceholder : ""
                        color: AppTheme.withOpacity(AppTheme.onSurface, 0.45)
                        font.pixelSize: page.band.textSize || 14
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                MouseArea {
                    id: pillArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: AppTheme.clickCursor(true)
                    onClicked: page.pageState.openSearch()
                }
            }
        }

        // Each tab page is made anew when its tab is selected and discarded when another is.
        Loader {
            id: tabPage
            objectName: "tabPage"
            anchors.top: topBar.bottom
            width: parent.width
            height: parent.height - topBar.height
            sourceComponent: {
                switch (page.pageState ? page.pageState.pageKind : "home") {
                case "discover": return page.discoverTab
                case "watchlist": return page.watchlistTab
                case "downloads": return page.downloadsTab
                case "profile": return profileTab
                default: return homeTab
                }
            }
        }
    }

    Component { id: homeTab; HomeTab { home: page.pageState } }
    Component { id: profileTab; ProfileTab { home: page.pageState } }
    // The other tabs are screens of their own, reached through the route table; each makes its
    // own state. One component each, so selecting the shown tab again keeps its page.
    readonly property Component discoverTab: page.pageState ? Qt.createComponent(page.pageState.tabView("discover")) : null
    readonly property Component watchlistTab: page.pageState ? Qt.createComponent(page.pageState.tabView("watchlist")) : null
    readonly property Component downloadsTab: page.pageState ? Qt.createComponent(page.pageState.tabView("downloads")) : null

    AboutDialog { home: page.pageState }

    component SideNavItem: Item {
        id: item
        property string label
        property string icon
        property bool selected: false
        signal clicked()
        x: 12
        width: 210 - 24
        height: 46
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: item.selected ? AppTheme.withOpacity(AppTheme.primary, 0.14)
                                 : AppTheme.withOpacity(AppTheme.onSurface, area.containsMouse ? 0.04 : 0)
            Behavior on color { ColorAnimation { duration: 180 } }
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 22
            radius: 2
            color: AppTheme.primary
            opacity: item.selected ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 180 } }
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            x: 18
            spacing: 12
            ThemeIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: item.icon
                size: 22
                color: AppTheme.withOpacity(AppTheme.onSurface, item.selected ? 1 : 0.45)
                Behavior on color { ColorAnimation { duration: 180 } }
            }
            Text {
                objectName: "navLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: item.label
                color: AppTheme.withOpacity(AppTheme.onSurface, item.selected ? 1 : 0.45)
                font.pixelSize: 14
                font.weight: item.selected ? Font.DemiBold : Font.Normal
                Behavior on color { ColorAnimation { duration: 180 } }
            }
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onClicked: item.clicked()
        }
    }
}
