import QtQuick
import QtQuick.Controls.Basic
import Tesmora

// The blocking update page. Behaviour lives in UpdateRequiredScreenState.
Rectangle {
    id: page
    objectName: "updateRequiredScreen"
    property UpdateRequiredScreenState pageState
    gradient: Gradient {
        GradientStop { position: 0; color: "#0F0F23" }
        GradientStop { position: 1; color: "#1A1A2E" }
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(440, page.width - 48)
        spacing: 16
        Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u26A0"; color: "#FFC107"; font.pixelSize: 64 }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageState ? page.pageState.title : ""
            color: "white"; font.pixelSize: 26; font.bold: true
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: page.pageState ? page.pageState.body : ""
            color: "#C0C0D0"
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 24
            Text { objectName: "currentVersion"; text: "Mevcut: " + (page.pageState ? page.pageState.currentVersion : ""); color: "#B0B0C0"; textFormat: Text.PlainText }
            Text { objectName: "latestVersion"; text: "Yeni: " + (page.pageState ? page.pageState.latestVersion : ""); color: "#6366F1"; textFormat: Text.PlainText }
        }
        Button {
            id: download
            objectName: "downloadButton"
            width: parent.width
            text: "Güncellemeyi indir"
            onClicked: page.pageState.openDownload()
            ClickCursorArea { target: download }
        }
        TextEdit {
            objectName: "manualUrl"
            visible: text.length > 0
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            textFormat: TextEdit.PlainText
            text: page.pageState ? page.pageState.manualUrl : ""
            color: "#E0E0F0"
        }
        Button {
            id: close
            objectName: "closeButton"
            width: parent.width
            text: "Uygulamayı kapat"
            flat: true
            onClicked: page.pageState.exitApp()
            ClickCursorArea { target: close }
        }
    }
}
