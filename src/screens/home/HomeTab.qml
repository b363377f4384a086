import QtQuick
import QtQuick.Controls
import Tesmora

// The home tab: a full spinner while the catalogue loads, the error view when it holds an error,
// otherwise the sections. The sections are made anew every time the tab leaves the spinner, so
// scroll positions and rows start again at their beginning.
Item {
    id: tab
    objectName: "homeTab"
    property HomeScreenState home
    readonly property string tabState: home ? home.homeTabState : "loading"

    Loader {
        anchors.fill: parent
        active: tab.tabState === "loading"
        sourceComponent: BusyIndicator {
            objectName: "homeSpinner"
            anchors.centerIn: parent
            running: true
            palette.dark: AppTheme.primary
        }
    }

    Loader {
        anchors.fill: parent
        active: tab.tabState === "error"
        sourceComponent: Item {
            Rectangle {
                objectName: "homeError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 460)
                height: errorColumn.implicitHeight + 56
                radius: 16
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.04)
                border.color: AppTheme.withOpacity(AppTheme.error, 0.3)
                Column {
                    id: errorColumn
                    anchors.centerIn: parent
                    width: parent.width - 56
                    spacing: 14
                    ThemeIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "error_outline"
                        color: AppTheme.error
                        size: 64
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Bir hata oluştu"
                        color: AppTheme.onSurface
                        font.pixelSize: 20
                        font.bold: true
                    }
                    Text {
                        objectName: "homeErrorText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: tab.home ? tab.home.catalogueError : ""
                        color: AppTheme.muted
                    }
                    Button {
                        id: retry
                        objectName: "retryButton"
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Yeniden Dene"
                        icon.name: "refresh"
                        onClicked: tab.home.refresh()
                    }
                }
            }
        }
    }

    Loader {
        objectName: "homeContentLoader"
        anchors.fill: parent
        active: tab.tabState === "content"
        sourceComponent: Flickable {
            id: flick
            objectName: "homeList"
            contentWidth: width
            contentHeight: sections.implicitHeight
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            readonly property int margin: tab.home ? tab.home.horizontalMargin(Window.width > 0 ? Window.width : width) : 16
            onDragEnded: tab.home.pullReleased(-contentY)

            // Pull-to-refresh indicator above the first section.
            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                y: -height - 8
                visible: flick.contentY < -8
                running: visible
                opacity: Math.min(1, -flick.contentY / 80)
                palette.dark: AppTheme.primary
            }

            Column {
                id: sections
                x: flick.margin
                width: flick.width - 2 * flick.margin
                Repeater {
                    model: tab.home ? tab.home.homeSections : []
                    Column {
                        width: sections.width
                        Item { width: 1; height: modelData.spaceBefore }
                        Loader {
                            width: parent.width
                            active: modelData.kind === "catalogue"
                            sourceComponent: DesktopSectionWithArrows {
                                width: sections.width
                                home: tab.home
                                section: modelData.section
                            }
                        }
                        Loader {
                            width: parent.width
                            active: modelData.kind === "continueWatching"
                            sourceComponent: ContinueWatchingSection {
                                width: sections.width
                                home: tab.home
                            }
                        }
                        Loader {
                            width: parent.width
                            active: modelData.kind === "episodes"
                            sourceComponent: EpisodeRowSection {
                                width: sections.width
                                home: tab.home
                                kind: modelData.section
                            }
                        }
                        Item { width: 1; height: modelData.spaceAfter }
                    }
                }
            }
        }
    }
}
