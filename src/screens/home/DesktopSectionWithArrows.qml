import QtQuick
import Tesmora

// One catalogue row: the heading with "Tümünü Gör", then a 440-px band of the left arrow, the
// horizontal card list (280 px per card, 48 px after the last) and the right arrow.
Column {
    id: row
    property HomeScreenState home
    property int section
    readonly property alias rowState: rowState
    readonly property alias list: listView
    objectName: "section_" + section
    spacing: 14

    DesktopSectionState {
        id: rowState
        home: row.home
        section: row.section
        list: listView
    }

    Item {
        width: row.width
        height: Math.max(heading.implicitHeight, seeAll.implicitHeight)
        Text {
            id: heading
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: rowState.title
            color: AppTheme.onSurface
            font.pixelSize: 22
            font.bold: true
        }
        DesktopButton {
            id: seeAll
            objectName: "seeAllButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: "Tümünü Gör"
            pressedColor: AppTheme.withOpacity(AppTheme.primary, 0.7)
            onTapped: rowState.seeAll()
        }
    }

    Row {
        width: row.width
        height: 440
        ArrowButton {
            objectName: "leftArrow"
            glyph: "chevron_left"
            onClicked: scroll.go(rowState.scrollTarget(true))
        }
        ListView {
            id: listView
            objectName: "rowList"
            width: row.width - 88
            height: 440
            orientation: ListView.Horizontal
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: 280
            model: rowState.model
            delegate: Item {
                objectName: "card_" + contentId
                width: 280
                height: 440
                ContentCard {
                    width: 260
                    height: parent.height
                    card: model.card
                    showRating: true
                    large: true
                    rank: model.rank
                    onTapped: rowState.tap(index)
                }
            }
            footer: Item { width: 48; height: 1 }
            Component.onCompleted: rowState.start()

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
        ArrowButton {
            objectName: "rightArrow"
            glyph: "chevron_right"
            onClicked: scroll.go(rowState.scrollTarget(false))
        }
    }

    component ArrowButton: Rectangle {
        id: arrow
        property string glyph
        signal clicked()
        width: 44
        height: 440
        radius: 10
        color: AppTheme.withOpacity(AppTheme.onSurface, area.containsMouse ? 0.06 : 0)
        Behavior on color { ColorAnimation { duration: 150 } }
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
