import QtQuick
import QtQuick.Controls
import Tesmora

// The registration page. Behaviour lives in RegisterScreenState.
Rectangle {
    id: page
    objectName: "registerScreen"
    required property RegisterScreenState pageState
    color: AppTheme.background

    Flickable {
        ScrollBar.vertical: ScrollBar {}
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        clip: true

        Column {
            id: column
            width: Math.min(400, scroller.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (scroller.height - implicitHeight) / 2)
            spacing: 16

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Image {
                    id: logo
                    anchors.horizontalCenter: parent.horizontalCenter
                    source: page.pageState.logoSource
                    width: 100
                    fillMode: Image.PreserveAspectFit
                    visible: status === Image.Ready
                }
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: logo.status !== Image.Ready
                    width: 80
                    height: 80
                    radius: AppTheme.cardRadius
                    color: Qt.rgba(0.39, 0.4, 0.95, 0.15)
                    ThemeIcon {
                        anchors.centerIn: parent
                        name: "movie"
                        color: AppTheme.primary
                        size: 40
                    }
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Kayıt Ol"
                    color: "white"
                    font.pixelSize: 28
                    font.bold: true
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Film, Dizi ve Anime Dünyasına Katılın!"
                    color: AppTheme.muted
                    font.pixelSize: 15
                }
            }

            AuthField {
                objectName: "emailField"
                width: parent.width
                label: "E-posta"
                icon: "email"
                errorText: page.pageState.emailError
                input.inputMethodHints: Qt.ImhEmailCharactersOnly
                input.onTextEdited: page.pageState.email = input.text
            }
            AuthField {
                objectName: "passwordField"
                width: parent.width
                label: "Şifre"
                icon: "lock"
                hasEye: true
                hidden: page.pageState.passwordHidden
                errorText: page.pageState.passwordError
                input.onTextEdited: page.pageState.password = input.text
                onEyeClicked: page.pageState.togglePasswordHidden()
            }
            AuthField {
                objectName: "confirmationField"
                width: parent.width
                label: "Şifre Tekrar"
                icon: "lock"
                hasEye: true
                hidden: page.pageState.confirmationHidden
                errorText: page.pageState.confirmationError
                input.onTextEdited: page.pageState.confirmation = input.text
                onEyeClicked: page.pageState.toggleConfirmationHidden()
            }

            PrimaryButton {
                objectName: "registerButton"
                width: parent.width
                text: "Kayıt Ol"
                busy: page.pageState.isLoading
                onClicked: page.pageState.submit()
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                Text { text: "Zaten hesabınız var mı? "; color: AppTheme.muted }
                LinkText {
                    objectName: "loginLink"
                    text: "Giriş Yap"
                    onClicked: page.pageState.openLogin()
                }
            }
        }
    }
}
