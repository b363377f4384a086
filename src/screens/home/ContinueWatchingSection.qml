import QtQuick
import QtQuick.Controls
import Tesmora

// "İzlemeye Devam Et": the heading with "Temizle", then a 440-px band with the cards and the two
// edge arrows that show only when there is something to scroll to.
Column {
    id: section
    objectName: "continueWatchingSection"
    property HomeScreenState home
    readonly property alias list: listView
    spacing: 16

    Item {
        width: section.width
        height: Math.max(heading.implicitHeight, clear.implicitHeight)
        Text {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            text: "İzlemeye Devam Et"
            color: AppTheme.onSurface
            font.pixelSize: 22
            font.bold: true
        }
        DesktopButton {
            id: clear
            objectName: "clearContinueWatching"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Temizle"
            icon: "delete_sweep"
            pressedColor: AppTheme.withOpacity(AppTheme.primary, 0.7)
            onTapped: section.home.clearContinueWatching()
        }
    }

    Item {
        width: section.width
        height: 440
        ListView {
            id: listView
            objectName: "continueWatchingList"
            anchors.fill: parent
            orientation: ListView.Horizontal
            spacing: 20
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: section.home ? section.home.continueWatchingEntries : []
            readonly property real offset: contentX - originX
            readonly property real maxOffset: Math.max(0, contentWidth - width)
            delegate: Item {
                id: slot
                objectName: "continueSlot_" + index
                readonly property int entryIndex: index
                readonly property size cardSize: section.home.continueCardSize(Window.width > 0 ? Window.width : 1280)
                // The side margin grows with the width class: 3, 4, 5 and 6 px.
                readonly property int sideMargin: cardSize.width >= 220 ? 6 : cardSize.width >= 200 ? 5
                                                  : cardSize.width >= 180 ? 4 : 3
                width: resolver.ready ? cardSize.width + 2 * sideMargin : 220
                height: 440
                ContinueWatchingResolver {
                    id: resolver
                    home: section.home
                    index: slot.entryIndex
                    Component.onCompleted: start()
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: !resolver.ready
                    running: visible
                    palette.dark: AppTheme.primary
                }
                ContinueWatchingCard {
                    objectName: "continueCard_" + index
                    visible: resolver.ready
                    x: slot.sideMargin
                    y: 4
                    cardSize: slot.cardSize
                    content: resolver.card
                    remainingText: modelData.remainingText
                    progress: modelData.progress
                    episodeLabel: modelData.episodeLabel
                    onTapped: section.home.tapContinueWatching(index)
                    onRemoved: section.home.removeContinueWatching(index)
                }
            }
            NumberAnimation {
                id: scroll
                target: listView
                property: "contentX"
                duration: 350
                easing.type: Easing.InOutQuad
                function go(offset) {
                    stop();
                    to = listView.originX + offset;
                    start();
                }
            }
        }
        EdgeArrow {
            objectName: "continueLeftArrow"
            pointsLeft: true
            anchors.left: parent.left
            shown: section.home ? section.home.continueArrowShown(true, listView.offset, 0, listView.maxOffset) : false
            onClicked: scroll.go(section.home.continueArrowTarget(true, listView.offset, 0, listView.maxOffset))
        }
        EdgeArrow {
            objectName: "continueRightArrow"
            pointsLeft: false
            anchors.right: parent.right
            shown: section.home ? section.home.continueArrowShown(false, listView.offset, 0, listView.maxOffset) : false
            onClicked: scroll.go(section.home.continueArrowTarget(false, listView.offset, 0, listView.maxOffset))
        }
    }

    component EdgeArrow: Item {
        id: arrow
        property bool pointsLeft
        property bool shown
        signal clicked()
        width: 48
        height: 440
        opacity: shown ? 1 : 0
        enabled: shown
        Behavior on opacity { NumberAnimation { duration: 200 } }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: arrow.pointsLeft ? Qt.rgba(0, 0, 0, 0.85) : "transparent" }
                GradientStop { position: 1; color: arrow.pointsLeft ? "transparent" : Qt.rgba(0, 0, 0, 0.85) }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 44; height: 44; radius: 22
            color: AppTheme.surface
            ThemeIcon { anchors.centerIn: parent; name: arrow.pointsLeft ? "chevron_left" : "chevron_right"; size: 28 }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: AppTheme.clickCursor(true)
            onClicked: arrow.clicked()
        }
    }
}
