import QtQuick
import Tesmora

// A plain page with a back arrow and its title, for pages that are not built yet.
Rectangle {
    id: page
    objectName: "plainPage"
    property PlainPageState pageState
    color: AppTheme.background

    Text {
        id: back
        objectName: "backButton"
        x: 16
        y: 14
        text: "\u2190"
        color: AppTheme.onSurface
        font.pixelSize: 24
        MouseArea {
            anchors.fill: parent
            anchors.margins: -8
            cursorShape: AppTheme.clickCursor(true)
            onClicked: page.pageState.close()
        }
    }
    Text {
        objectName: "plainPageTitle"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.pageState ? page.pageState.title : ""
        color: AppTheme.onSurface
        font.pixelSize: 28
        font.bold: true
    }
}
