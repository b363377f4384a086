import QtQuick
import Tesmora

// One of the page's action buttons (İZLE, FRAGMAN, İNDİR).
Rectangle {
    id: button
    property string label
    property string glyph
    property bool primary: false
    signal clicked()
    width: row.implicitWidth + 40
    height: 56
    radius: 12
    color: primary ? AppTheme.primary : (area.containsMouse ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(1, 1, 1, 0.15))
    border.color: primary ? "transparent" : Qt.rgba(1, 1, 1, 0.3)
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Text { text: button.glyph; color: "white"; font.pixelSize: 20; anchors.verticalCenter: parent.verticalCenter }
        Text { text: button.label; color: "white"; font.pixelSize: 16; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: AppTheme.clickCursor(true)
        onClicked: button.clicked()
    }
}
