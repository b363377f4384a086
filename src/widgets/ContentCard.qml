import QtQuick
import Tesmora

// The shared poster card of one title: poster with badges, rating and an optional rank numeral,
// then the title and a line with the year and the type. `card` is ContentCardRules.cardData of
// the title; the card takes `width` and all the height its parent gives it.
Item {
    id: card
    objectName: "contentCard"
    property var card: ({})
    property bool showRating: false
    property bool large: false
    property int rank: 0          // 0: no rank
    property bool isHovered: false
    signal tapped()

    readonly property var band: ContentCardRules.bandFor(Window.width > 0 ? Window.width : width)
    readonly property string rankText: ContentCardRules.rankFor(rank)
    // The poster's height: what lies over the poster ends there, above the title.
    readonly property real posterHeight: posterBox.height

    Item {
        id: posterBox
        objectName: "posterBox"
        x: card.band.posterMargin
        width: card.width - 2 * card.band.posterMargin
        height: Math.max(0, card.height - texts.height - 8)

        // The hover frame: 2-px border, a soft shadow and a faint fill while the pointer is over it.
        SoftShadow {
            objectName: "hoverShadow"
            anchors.fill: parent
            radius: 12
            blur: 16
            offsetY: 4
            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.5)
            opacity: card.isHovered ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 150 } }
        }
        CachedNetworkImage {
            id: poster
            objectName: "poster"
            anchors.fill: parent
            url: card.card.posterUrl ? card.card.posterUrl.toString() : ""
            radius: 12 // and so decoded at the size the box covers (RoundedImage)
        }
        Rectangle {
            objectName: "hoverFrame"
            anchors.fill: parent
            radius: 12
            color: AppTheme.withOpacity(AppTheme.onSurface, card.isHovered ? 0.06 : 0)
            border.width: 2
            border.color: AppTheme.withOpacity(AppTheme.onSurface, card.isHovered ? 1 : 0)
            Behavior on color { ColorAnimation { duration: 150 } }
            Behavior on border.color { ColorAnimation { duration: 150 } }
        }

        // Rank numeral with its four-shadow outline; overlays are not clipped to the poster.
        Item {
            objectName: "rank"
            visible: card.rankText.length > 0
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: numeral.implicitWidth
            height: numeral.implicitHeight
            Repeater {
                model: [[0, 1, 0.9], [1, 0, 0.8], [-1, 0, 0.7], [0, -1, 0.7]]
                SoftShadow {
                    objectName: "rankOutline"
                    anchors.fill: parent
                    offsetX: modelData[0]
                    offsetY: modelData[1]
                    blur: 2
                    text: card.rankText
                    font: numeral.font
                    color: AppTheme.withOpacity(AppTheme.homeShadow, modelData[2])
                }
            }
            Text {
                id: numeral
                objectName: "rankText"
                text: card.rankText
                color: AppTheme.onSurface
                font.pixelSize: ContentCardRules.rankSizeFor(card.large)
                font.weight: Font.Black
                font.letterSpacing: -4
                lineHeight: 1
            }
        }

        Repeater {
            model: card.card.badges || []
            Rectangle {
                objectName: "badge"
                property string label: modelData.text
                anchors.right: parent.right
                anchors.rightMargin: 10
                y: modelData.top
                width: badgeText.implicitWidth + 12
                height: badgeText.implicitHeight + 6
                radius: 4
                color: modelData.isNewEpisodes ? AppTheme.homeInfo : AppTheme.primary
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: modelData.text
                    color: AppTheme.onSurface
                    font.pixelSize: 10
                    font.bold: true
                }
            }
        }

        Rectangle {
            objectName: "ratingBadge"
            visible: card.showRating
            x: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            width: ratingRow.implicitWidth + 12
            height: ratingRow.implicitHeight + 6
            radius: 6
            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.7)
            Row {
                id: ratingRow
                anchors.centerIn: parent
                spacing: 3
                ThemeIcon { name: "star"; color: AppTheme.homeStar; size: 14 }
                Text {
                    objectName: "ratingText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.card.ratingText || ""
                    color: AppTheme.onSurface
                    font.pixelSize: card.band.ratingSize
                    font.bold: true
                }
            }
        }
    }

    Column {
        id: texts
        anchors.bottom: parent.bottom
        x: card.band.posterMargin
        width: posterBox.width
        spacing: 2
        Text {
            objectName: "cardTitle"
            width: parent.width
            text: card.card.title || ""
            textFormat: Text.PlainText
            color: AppTheme.onSurface
            font.pixelSize: card.band.titleSize
            font.weight: Font.DemiBold
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
        }
        Row {
            spacing: 8
            Text {
                objectName: "cardYear"
                text: card.card.yearText || ""
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
                font.pixelSize: 13
            }
            Text {
                objectName: "cardType"
                anchors.verticalCenter: parent.verticalCenter
                text: card.card.typeLabel || ""
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: AppTheme.clickCursor(true)
        onEntered: card.isHovered = true
        onExited: card.isHovered = false
        onClicked: card.tapped()
    }
}
