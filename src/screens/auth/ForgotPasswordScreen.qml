import QtQuick
import QtQuick.Controls
import Tesmora

// The password reset page. Behaviour lives in ForgotPasswordScreenState.
Rectangle {
    id: page
    objectName: "forgotPasswordScreen"
    required property ForgotPasswordScreenState pageState
    readonly property bool busy: pageState.loading
    color: AppTheme.background

    PageTitleBar {
        id: bar
        width: parent.width
        title: "Şifremi unuttum"
        onBack: page.pageState.close()
    }

    Flickable {
        ScrollBar.vertical: ScrollBar {}
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentHeight: column.implicitHeight + 48
        clip: true
        Column {
            id: column
            width: Math.min(400, page.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: 24
            spacing: 16

            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: page.pageState.introText
                color: AppTheme.softText
            }
            AuthField {
                objectName: "emailField"
                width: parent.width
                label: "E-posta"
                icon: "email"
                enabled: page.pageState.step === 0 && !page.busy
                errorText: page.pageState.emailError
                input.inputMethodHints: Qt.ImhEmailCharactersOnly
                input.onTextEdited: page.pageState.email = input.text
            }
            AuthField {
                objectName: "codeField"
                visible: page.pageState.step === 1
                width: parent.width
                label: "6 haneli kod"
                icon: "pin"
                enabled: !page.busy
                input.maximumLength: 6
                input.inputMethodHints: Qt.ImhDigitsOnly
                errorText: page.pageState.codeError
                input.onTextEdited: page.pageState.code = input.text
            }
            AuthField {
                objectName: "newPasswordField"
                visible: page.pageState.step === 1
                width: parent.width
                label: "Yeni şifre"
                icon: "lock"
                hidden: true
                enabled: !page.busy
                errorText: page.pageState.newPasswordError
                input.onTextEdited: page.pageState.newPassword = input.text
            }
            AuthField {
                objectName: "repeatPasswordField"
                visible: page.pageState.step === 1
                width: parent.width
                label: "Yeni şifre (tekrar)"
                icon: "lock"
                hidden: true
                enabled: !page.busy
                errorText: page.pageState.repeatPasswordError
                input.onTextEdited: page.pageState.repeatPassword = input.text
            }
            TextEdit {
                objectName: "message"
                visible: page.pageState.hasMessage
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: page.pageState.message
                color: page.pageState.messageIsError ? AppTheme.messageError : AppTheme.messageSuccess
            }
            PrimaryButton {
                objectName: "submitButton"
                width: parent.width
                text: page.pageState.buttonText
                busy: page.busy
                onClicked: page.pageState.submit()
            }
        }
    }
}
