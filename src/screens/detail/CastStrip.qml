import QtQuick
import QtQuick.Controls
import Tesmora

// "Oyuncular" and the strip of round portraits; sizes follow the page (the anime page is smaller).
Column {
    id: root
    objectName: "castStrip"
    property DetailPageState pageState
    // The series page gives its spinner room around it; the movie page does not.
    property bool roomyLoading: false
    readonly property bool anime: pageState ? pageState.isAnime : false
    readonly property int tileWidth: anime ? 100 : 116
    readonly property int radius: anime ? 36 : 40
    spacing: anime ? 16 : 20

    Text {
        text: "Oyuncular"
        color: "white"
        font.pixelSize: root.anime ? 22 : 24
        font.bold: true
    }
    Item {
        visible: root.pageState && root.pageState.isLoadingCast
        width: root.width
        height: spinner.height + (root.anime ? 32 : root.roomyLoading ? 48 : 0)
        BusyIndicator {
            id: spinner
            objectName: "castSpinner"
            anchors.centerIn: parent
            running: parent.visible
            width: root.anime ? 28 : 40
            height: width
            palette.dark: AppTheme.primary
        }
    }
    Text {
        objectName: "noCastText"
        visible: root.pageState && !root.pageState.isLoadingCast && root.pageState.castTiles.length === 0
        text: root.anime ? "Oyuncu bilgisi bulunamadı." : "Oyuncu bilgisi bulunamadı"
        color: AppTheme.withOpacity("white", root.anime ? 0.54 : 0.7)
        font.pixelSize: 14
    }
    ListView {
        objectName: "castList"
        visible: root.pageState && !root.pageState.isLoadingCast && count > 0
        width: root.width
        height: root.anime ? 120 : 140
        orientation: ListView.Horizontal
        spacing: root.anime ? 12 : 16
        clip: true
        model: root.pageState ? root.pageState.castTiles : []
        delegate: Item {
            objectName: "castTile_" + index
            width: root.tileWidth
            height: root.anime ? 120 : 140
            Rectangle {
                id: circle
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.radius * 2
                height: width
                radius: root.radius
                color: AppTheme.withOpacity(AppTheme.onSurface, 0.15)
                RoundedImage {
                    id: portrait
                    objectName: "portrait"
                    anchors.fill: parent
                    source: NetworkImages.safe(modelData.imageUrl)
                    asynchronous: true
                    fillMode: Image.PreserveAspectCrop
                    // In pixels of this screen (Qt does not scale a web picture's sourceSize).
                    sourceSize: Qt.size(Math.ceil(root.radius * 2 * Screen.devicePixelRatio),
                                        Math.ceil(root.radius * 2 * Screen.devicePixelRatio))
                    visible: status === Image.Ready
                    radius: root.radius
                }
                ThemeIcon {
                    anchors.centerIn: parent
                    visible: portrait.status !== Image.Ready
                    name: "person"
                    size: root.anime ? 32 : 40
                }
            }
            Text {
                anchors.top: circle.bottom
                anchors.topMargin: root.anime ? 6 : 8
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: modelData.name
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: root.anime ? 11 : 12
                font.weight: Font.Medium
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: AppTheme.clickCursor(true)
                onClicked: root.pageState.openCastMember(index)
            }
        }
    }
}
