import QtQuick
import Tesmora

// The title and the facts line: the quality badge, the year, the rating and two genres.
Column {
    id: root
    property DetailPageState pageState
    property real pageWidth: width
    spacing: 12

    Text {
        objectName: "detailTitle"
        width: root.width
        text: root.pageState ? root.pageState.title : ""
        textFormat: Text.PlainText
        color: "white"
        font.bold: true
        font.pixelSize: root.pageState ? root.pageState.titleFontSize(root.pageWidth) : 20
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        SoftShadow {
            anchors.fill: parent
            z: -1
            text: parent.text
            font: parent.font
            maximumLineCount: parent.maximumLineCount
            blur: 8
            offsetY: 2
            color: AppTheme.withOpacity(AppTheme.homeShadow, 0.6)
        }
    }
    Flow {
        width: root.width
        spacing: 12
        Rectangle {
            width: badge.implicitWidth + 16
            height: 26
            radius: 4
            color: AppTheme.homeSuccess
            Text {
                id: badge
                anchors.centerIn: parent
                text: "YÜKSEK KALİTE"
                color: "white"
                font.pixelSize: 12
                font.bold: true
            }
        }
        Text {
            objectName: "yearText"
            height: 26
            verticalAlignment: Text.AlignVCenter
            text: root.pageState ? root.pageState.yearText : ""
            color: "white"
            font.pixelSize: 16
        }
        Row {
            height: 26
            spacing: 4
            ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "star"; color: AppTheme.homeStar; size: 18 }
            Text {
                objectName: "ratingText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.pageState ? root.pageState.ratingText : ""
                color: "white"
                font.pixelSize: 16
            }
        }
        Text {
            objectName: "genresText"
            visible: text !== ""
            height: 26
            verticalAlignment: Text.AlignVCenter
            width: Math.min(implicitWidth, root.width)
            text: root.pageState ? root.pageState.genresText : ""
            textFormat: Text.PlainText
            color: AppTheme.withOpacity("white", 0.8)
            font.pixelSize: 16
            elide: Text.ElideRight
        }
    }
}
