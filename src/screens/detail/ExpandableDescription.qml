import QtQuick
import Tesmora

// A description cut to three lines, with "Daha Fazla" / "Daha Az" when it needs more at the
// current width. Nothing at all for a blank one.
Column {
    id: root
    objectName: "description"
    property string description
    property bool expanded: false
    readonly property bool blank: description.trim() === ""
    readonly property bool overflows: !blank && measure.lineCount > 3
    visible: !blank
    spacing: 4

    // Laid out at every width change, without a line limit, to see whether three lines suffice.
    Text {
        id: measure
        visible: false
        width: root.width
        text: root.description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        lineHeight: 1.6
    }
    Text {
        objectName: "descriptionText"
        width: root.width
        text: root.description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "white"
        font.pixelSize: 16
        lineHeight: 1.6
        maximumLineCount: root.expanded ? 100000 : 3
        elide: Text.ElideRight
    }
    Item {
        objectName: "descriptionToggle"
        visible: root.overflows
        readonly property string text: toggleText.text
        width: toggleRow.implicitWidth
        height: toggleRow.implicitHeight
        Row {
            id: toggleRow
            spacing: 2
            Text {
                id: toggleText
                anchors.verticalCenter: parent.verticalCenter
                text: root.expanded ? "Daha Az" : "Daha Fazla"
                color: AppTheme.primary
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            ThemeIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: root.expanded ? "expand_less" : "expand_more"
                color: AppTheme.primary
                size: 20
            }
        }
        MouseArea {
            anchors.fill: parent
            anchors.margins: -6
            cursorShape: AppTheme.clickCursor(true)
            onClicked: root.expanded = !root.expanded
        }
    }
}
