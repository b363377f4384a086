import QtQuick
import Tesmora

// A clickable text with the hand cursor.
Text {
    id: link
    signal clicked()
    color: AppTheme.primary
    font.weight: Font.DemiBold
    textFormat: Text.PlainText
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: link.clicked()
    }
}
