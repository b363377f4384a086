import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tesmora

// The in-app folder picker, for desktops whose portal offers none. "Seç" confirms the folder
// shown (the proposed one at first, any folder entered, the root too); entering a folder selects
// nothing. The rest of the window stays usable.
Dialog {
    id: dialog
    objectName: "folderPickerDialog"
    property QtObject sink
    property string startFolder
    property bool answered: false
    readonly property alias folder: browser.folder

    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    width: Math.min(600, parent.width - 40)
    height: Math.min(540, parent.height - 40)
    modal: false
    closePolicy: Popup.CloseOnEscape

    function answer(path) {
        if (answered)
            return
        answered = true
        if (sink)
            sink.finish(path)
    }
    onAccepted: answer(browser.folder)
    onRejected: answer("")
    onClosed: answer("")
    Component.onCompleted: startFolder !== "" ? browser.open(startFolder) : browser.home()

    FolderBrowser { id: browser }

    // The dialog sizes its content between the title and the buttons; the list takes what the
    // rows above it leave, so it never runs under the buttons at any window size.
    contentItem: ColumnLayout {
        spacing: 12

        Row {
            Layout.fillWidth: true
            spacing: 8
            Button {
                id: upButton
                objectName: "folderPickerUp"
                flat: true
                enabled: !browser.atRoot
                icon.name: "arrow_upward"
                text: "Üst klasör"
                onClicked: browser.up()
            }
            Button {
                id: homeButton
                objectName: "folderPickerHome"
                flat: true
                icon.name: "home"
                text: "Ana klasör"
                onClicked: browser.home()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 40
            radius: 8
            color: AppTheme.dialogField
            Text {
                objectName: "folderPickerPath"
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                text: browser.folder
                textFormat: Text.PlainText
                color: AppTheme.onSurface
                font: AppTheme.bodyMedium.font
                elide: Text.ElideMiddle
            }
        }

        ListView {
            id: list
            objectName: "folderPickerList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: browser.entries
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { }
            delegate: ItemDelegate {
                objectName: "folderPickerEntry_" + modelData.name
                width: list.width
                contentItem: Row {
                    spacing: 12
                    ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: "folder"; color: AppTheme.primary; size: 20 }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: list.width - 200
                        text: modelData.name
                        textFormat: Text.PlainText
                        color: AppTheme.onSurface
                        font: AppTheme.bodyMedium.font
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "folderPickerEntryDate"
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.modified
                        color: AppTheme.muted
                        font: AppTheme.bodyMedium.font
                    }
                }
                onClicked: browser.open(modelData.path)
            }
            Text {
                objectName: "folderPickerMessage"
                anchors.centerIn: parent
                visible: list.count === 0
                text: browser.message
                color: AppTheme.muted
                font: AppTheme.bodyMedium.font
            }
        }
    }

    footer: Item {
        implicitHeight: actions.implicitHeight + 24
        Row {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 12
            Button {
                objectName: "folderPickerCancel"
                flat: true
                text: "İptal"
                onClicked: dialog.reject()
            }
            Button {
                objectName: "folderPickerChoose"
                text: "Seç"
                icon.name: "check"
                onClicked: dialog.accept()
            }
        }
    }
}
