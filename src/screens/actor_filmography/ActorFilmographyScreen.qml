import QtQuick
import QtQuick.Controls
import Tesmora

// An actor's titles in the catalogue. Everything it shows comes from its state.
Rectangle {
    id: page
    objectName: "actorFilmographyScreen"
    required property ActorFilmographyScreenState pageState
    color: AppTheme.background

    // The top bar: back arrow and the actor's name.
    Item {
        id: topBar
        width: parent.width
        height: 56
        z: 1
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
            objectName: "actorName"
            anchors.left: back.right
            anchors.leftMargin: 16
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: page.pageState.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 20
            font.bold: true
        }
    }

    BusyIndicator {
        objectName: "filmographySpinner"
        anchors.centerIn: parent
        visible: page.pageState.isLoading
        running: visible
        palette.dark: AppTheme.primary
    }

    Flickable {
        objectName: "filmographyList"
        anchors.fill: parent
        anchors.topMargin: topBar.height
        visible: !page.pageState.isLoading
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: column
            x: 16
            width: parent.width - 32
            spacing: 8

            Item {
                visible: page.pageState.pictureUrl !== ""
                width: parent.width
                height: 136
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 120
                    height: 120
                    color: AppTheme.surface
                    radius: AppTheme.smallRadius
                    ThemeIcon { anchors.centerIn: parent; visible: picture.status !== Image.Ready; name: "person"; size: 48 }
                    CachedNetworkImage {
                        id: picture
                        objectName: "actorPicture"
                        anchors.fill: parent
                        url: page.pageState.pictureUrl
                        sourceSize: Qt.size(240, 240)
                        visible: status === Image.Ready
                        radius: AppTheme.smallRadius
                    }
                }
            }

            Repeater {
                model: [
                    { heading: "Filmler", section: 0, tiles: page.pageState.movieTiles },
                    { heading: "Diziler", section: 1, tiles: page.pageState.seriesTiles },
                    { heading: "Animeler", section: 2, tiles: page.pageState.animeTiles }
                ]
                delegate: Column {
                    id: group
                    required property var modelData
                    readonly property int section: modelData.section
                    width: column.width
                    spacing: 8
                    visible: modelData.tiles.length > 0
                    Text {
                        objectName: "sectionHeading"
                        text: modelData.heading
                        color: "white"
                        font.pixelSize: 18
                        font.bold: true
                        topPadding: 8
                    }
                    Repeater {
                        model: modelData.tiles
                        delegate: CreditTile {
                            required property var modelData
                            required property int index
                            width: column.width
                            title: modelData.title
                            subtitle: modelData.subtitle
                            posterPath: modelData.posterUrl
                            onTapped: page.pageState.openTile(group.section, index)
                        }
                    }
                }
            }

            Column {
                objectName: "filmographyEmpty"
                visible: page.pageState.isEmpty
                width: parent.width
                topPadding: 48
                spacing: 8
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Bu oyuncunun uygulamadaki içeriği bulunamadı."
                    color: "white"
                    font.pixelSize: 16
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "API'de her film/dizi/anime için tmdb_id alanı doldurulursa liste doğru şekilde dolar."
                    color: Qt.rgba(1, 1, 1, 0.5)
                    font.pixelSize: 12
                }
            }
        }
    }

    // One credit: poster, title, subtitle and a chevron; the whole row is clickable.
    component CreditTile: Rectangle {
        id: tile
        objectName: "creditTile"
        property string title
        property string subtitle
        property string posterPath
        signal tapped()
        height: 100
        radius: 8
        color: hover.containsMouse ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(1, 1, 1, 0.04)

        Rectangle {
            id: placeholder
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 56
            height: 84
            radius: 4
            color: AppTheme.card
            ThemeIcon {
                anchors.centerIn: parent
                visible: poster.status !== Image.Ready
                name: "movie"
                color: Qt.rgba(1, 1, 1, 0.6)
                size: 20
            }
            CachedNetworkImage {
                id: poster
                objectName: "creditPoster"
                anchors.fill: parent
                visible: tile.posterPath !== "" && status === Image.Ready
                url: tile.posterPath
                sourceSize: Qt.size(112, 168)
                radius: placeholder.radius
            }
        }
        Column {
            anchors.left: placeholder.right
            anchors.leftMargin: 12
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            Text {
                objectName: "creditTitle"
                width: parent.width
                text: tile.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: "white"
                font.pixelSize: 15
                font.bold: true
            }
            Text {
                objectName: "creditSubtitle"
                width: parent.width
                visible: tile.subtitle !== ""
                text: tile.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 13
            }
        }
        ThemeIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            color: Qt.rgba(1, 1, 1, 0.6)
            size: 24
        }
        MouseArea {
            id: hover
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: AppTheme.clickCursor(true)
            onClicked: tile.tapped()
        }
    }
}
