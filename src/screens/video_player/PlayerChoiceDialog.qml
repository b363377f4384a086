import QtQuick
import QtQuick.Controls
import Tesmora

// A choice dialog over the player page: a dimmed page, a dark rounded box with a bold title,
// one row per choice (a check mark and bold text on the current one) and its actions. A click
// outside the box or Escape closes it.
Item {
    id: dialog
    objectName: "playerChoiceDialog"
    property var route
    property PlayerChoiceDialogState pageState
    readonly property PlayerChoiceDialogState s: pageState
    focus: true
    Keys.onEscapePressed: if (s) s.close()
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        objectName: "dialogScrim"
        anchors.fill: parent
        color: AppTheme.scrim
        MouseArea {
            anchors.fill: parent
            onClicked: if (dialog.s) dialog.s.close()
        }
    }

    Rectangle {
        id: box
        objectName: "dialogBox"
        anchors.centerIn: parent
        width: dialog.s ? dialog.s.dialogWidth : 350
        height: Math.min(column.implicitHeight + 40, dialog.height - 48)
        radius: 16
        color: AppTheme.playerDialog
        MouseArea { anchors.fill: parent } // clicks on the box stay on the box

        Column {
            id: column
            anchors.fill: parent
            anchors.margins: 20
            spacing: 12

            Text {
                objectName: "dialogTitle"
                width: parent.width
                text: dialog.s ? dialog.s.title : ""
                color: "white"
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
            }

            ListView {
                id: list
                objectName: "dialogRows"
                width: parent.width
                height: Math.min(contentHeight, box.parent.height - 48 - 40 - 140)
                clip: true
                interactive: contentHeight > height
                model: dialog.s ? dialog.s.rows : []
                delegate: Rectangle {
                    id: row
                    objectName: "dialogRow" + index
                    required property int index
                    required property string modelData
                    readonly property bool current: dialog.s && index === dialog.s.currentRow
                    width: list.width
                    height: 44
                    radius: 8
                    color: rowArea.containsMouse ? AppTheme.withOpacity("white", 0.12) : "transparent"
                    ThemeIcon {
                        id: mark
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.current ? "check" : ""
                        visible: row.current
                        size: 22
                    }
                    Text {
                        objectName: "dialogRowText"
                        anchors.left: mark.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: "white"
                        font.pixelSize: 16
                        font.bold: row.current
                    }
                    MouseArea {
                        id: rowArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: AppTheme.clickCursor(true)
                        onClicked: dialog.s.choose(row.index)
                    }
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 8
                component Action: AbstractButton {
                    id: action
                    property string glyph
                    implicitHeight: 36
                    implicitWidth: actionRow.implicitWidth + 24
                    hoverEnabled: true
                    background: Rectangle {
                        radius: 8
                        color: action.hovered ? AppTheme.withOpacity("white", 0.12) : "transparent"
                    }
                    contentItem: Item {
                        Row {
                            id: actionRow
                            anchors.centerIn: parent
                            spacing: 6
                            ThemeIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: action.glyph !== ""
                                name: action.glyph
                                size: 18
                            }
                            Text {
                                id: label
                                anchors.verticalCenter: parent.verticalCenter
                                text: action.text
                                color: "white"
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: AppTheme.clickCursor(true)
                    }
                }
                Action {
                    objectName: "styleSettingsAction"
                    visible: dialog.s ? dialog.s.offersStyle : false
                    glyph: "text_fields"
                    text: "Stil Ayarları"
                    onClicked: dialog.s.openStyle()
                }
                Action {
                    objectName: "closeAction"
                    glyph: dialog.s && dialog.s.offersStyle ? "close" : ""
                    text: "Kapat"
                    onClicked: dialog.s.close()
                }
            }
        }
    }
}
