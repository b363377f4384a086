import QtQuick
import QtQuick.Controls
import Tesmora

// The about dialog: a click outside it equals "Kapat"; opening a link leaves it open.
Popup {
    id: dialog
    objectName: "aboutDialog"
    property HomeScreenState home
    readonly property bool wanted: home ? home.aboutDialogOpen : false
    onWantedChanged: wanted ? open() : close()
    onClosed: if (home && home.aboutDialogOpen) home.closeAboutDialog()

    modal: true
    Overlay.modal: Rectangle { color: AppTheme.scrim }
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? Math.max(24, (parent.height - height) / 2) : 0
    width: Math.min(420, (parent ? parent.width : 420) - 48)
    padding: 24
    background: Rectangle { radius: 20; color: AppTheme.surface }

    contentItem: Column {
        spacing: 12
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 80
            height: 80
            Image {
                id: logo
                anchors.fill: parent
                source: dialog.home ? dialog.home.logoSource : ""
                fillMode: Image.PreserveAspectFit
                visible: status === Image.Ready
            }
            ThemeIcon {
                anchors.centerIn: parent
                visible: logo.status !== Image.Ready
                name: "movie"
                color: AppTheme.primary
                size: 60
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tesmora"
            color: AppTheme.onSurface
            font.pixelSize: 22
            font.bold: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Versiyon 1.0"
            color: AppTheme.withOpacity(AppTheme.onSurface, 0.5)
        }
        AboutRow { objectName: "aboutWeb"; icon: "public"; label: "Web"; value: dialog.home ? dialog.home.webSiteHost : ""; onActivated: dialog.home.openWebSite() }
        AboutRow { objectName: "aboutMail"; icon: "email"; label: "İletişim & Hata Bildirimi"; value: dialog.home ? dialog.home.contactEmail : ""; onActivated: dialog.home.openMail() }
        AboutRow { objectName: "aboutDeveloper"; icon: "code"; label: "Geliştirici"; value: "Tesmora Ekibi"; hasAction: false }

        Rectangle {
            width: parent.width
            height: reportColumn.implicitHeight + 28
            radius: 12
            color: AppTheme.withOpacity(AppTheme.primary, 0.08)
            border.color: AppTheme.withOpacity(AppTheme.primary, 0.4)
            Column {
                id: reportColumn
                anchors.centerIn: parent
                width: parent.width - 28
                spacing: 8
                Row {
                    spacing: 8
                    ThemeIcon { name: "bug_report"; color: AppTheme.primary; size: 16 }
                    Text { text: "Hata Bildirimi"; color: AppTheme.onSurface; font.pixelSize: 14; font.bold: true }
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Bir hata ile karşılaştıysan aşağıdaki\nmail adresine iletebilirsin:"
                    color: AppTheme.withOpacity(AppTheme.onSurface, 0.7)
                }
                Rectangle {
                    objectName: "mailPill"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: pillText.implicitWidth + 24
                    height: pillText.implicitHeight + 12
                    radius: height / 2
                    color: AppTheme.withOpacity(AppTheme.primary, 0.15)
                    Text {
                        id: pillText
                        anchors.centerIn: parent
                        text: dialog.home ? dialog.home.contactEmail : ""
                        color: AppTheme.homeLink
                        font.bold: true
                        font.underline: true
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: AppTheme.clickCursor(true)
                        onClicked: dialog.home.openMail()
                    }
                }
            }
        }

        Button {
            id: closeButton
            objectName: "aboutClose"
            width: parent.width
            text: "Kapat"
            onClicked: dialog.close()
        }
    }

    component AboutRow: Item {
        id: aboutRow
        property string icon
        property string label
        property string value
        property bool hasAction: true
        signal activated()
        width: parent ? parent.width : 0
        height: 28
        Row {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 8
            ThemeIcon { anchors.verticalCenter: parent.verticalCenter; name: aboutRow.icon; color: AppTheme.primary; size: 16 }
            Text { id: labelText; text: aboutRow.label + ": "; color: AppTheme.withOpacity(AppTheme.onSurface, 0.5) }
            Text {
                width: parent.width - labelText.width - 40
                text: aboutRow.value
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: aboutRow.hasAction ? AppTheme.homeLink : AppTheme.onSurface
                font.weight: aboutRow.hasAction ? Font.DemiBold : Font.Normal
                font.underline: aboutRow.hasAction
            }
        }
        MouseArea {
            anchors.fill: parent
            enabled: aboutRow.hasAction
            cursorShape: aboutRow.hasAction ? AppTheme.clickCursor(true) : Qt.ArrowCursor
            onClicked: aboutRow.activated()
        }
    }
}
