import QtQuick
import QtQuick.Controls
import Tesmora

// The home page for now: who is signed in, and the sign-out.
Rectangle {
    id: page
    objectName: "homeScreen"
    property HomeScreenState pageState
    color: AppTheme.background

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            objectName: "username"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageState ? page.pageState.username : ""
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "email"
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.pageState ? page.pageState.email : ""
            textFormat: Text.PlainText
            color: AppTheme.muted
        }
        Button {
            id: logout
            objectName: "logoutButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Çıkış Yap"
            onClicked: page.pageState.logout()
            ClickCursorArea { target: logout }
        }
    }
}
