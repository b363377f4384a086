import QtQuick
import Tesmora

// A transparent title bar with a back arrow.
Item {
    id: bar
    property string title
    signal back()
    height: 56
    ThemeIcon {
        id: arrow
        objectName: "backButton"
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "arrow_back"
        MouseArea { anchors.fill: parent; anchors.margins: -8; cursorShape: Qt.PointingHandCursor; onClicked: bar.back() }
    }
    Text {
        anchors.left: arrow.right
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: bar.title
        color: "white"
        font.pixelSize: 20
        font.weight: Font.DemiBold
    }
}
