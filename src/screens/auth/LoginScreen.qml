import QtQuick
import QtQuick.Controls.Basic
import Tesmora

// The sign-in page. Behaviour lives in LoginScreenState.
Rectangle {
    id: page
    objectName: "loginScreen"
    property LoginScreenState pageState
    readonly property var band: pageState ? pageState.layoutFor(width, height) : ({})
    readonly property bool compact: band.compact === true
    color: "#0F0F23"

    Component.onCompleted: Qt.callLater(function() { if (page && page.pageState) page.pageState.start() })

    Connections {
        target: page.pageState
        function onFocusPasswordRequested() { passwordField.input.forceActiveFocus() }
    }

    Flickable {
        id: scroller
        objectName: "loginScroller"
        anchors.fill: parent
        interactive: page.compact && contentHeight > height
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 2 * (band.margin || 24))
        clip: true

        Column {
            id: column
            objectName: "loginColumn"
            width: band.columnWidth || 400
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(band.margin || 24, (scroller.height - implicitHeight) / 2)
            spacing: page.compact ? 12 : 18

            Item {
                width: parent.width
                height: header.implicitHeight
                Column {
                    id: header
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 8
                    Image {
                        id: logo
                        anchors.horizontalCenter: parent.horizontalCenter
                        source: page.pageState ? page.pageState.logoSource : ""
                        width: band.logoWidth || 180
                        fillMode: Image.PreserveAspectFit
                        visible: status === Image.Ready
                    }
                    Text {
                        objectName: "logoFallback"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: logo.status !== Image.Ready
                        text: "\u25B6"
                        color: "#6366F1"
                        font.pixelSize: band.iconSize || 48
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Film, Dizi ve Anime Dünyası"
                        color: "#B0B0C0"
                        font.pixelSize: page.compact ? 14 : 16
                    }
                }
            }

            AuthField {
                id: emailField
                objectName: "emailField"
                width: parent.width
                compact: page.compact
                label: "E-posta"
                icon: "\u2709"
                errorText: page.pageState ? page.pageState.emailError : ""
                input.inputMethodHints: Qt.ImhEmailCharactersOnly
                text: page.pageState ? page.pageState.email : ""
                input.onTextEdited: page.pageState.email = input.text
                onAccepted: page.pageState.submitEmail()
            }

            AuthField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                compact: page.compact
                label: "Şifre"
                icon: "\u2731"
                hasEye: true
                hidden: page.pageState ? page.pageState.passwordHidden : true
                errorText: page.pageState ? page.pageState.passwordError : ""
                text: page.pageState ? page.pageState.password : ""
                input.onTextEdited: page.pageState.password = input.text
                onAccepted: page.pageState.submit()
                onEyeClicked: page.pageState.togglePasswordHidden()
            }

            Row {
                spacing: 4
                CheckBox {
                    id: remember
                    objectName: "rememberBox"
                    checked: page.pageState ? page.pageState.rememberMe : false
                    onClicked: page.pageState.toggleRememberMe()
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
                Text {
                    objectName: "rememberLabel"
                    anchors.verticalCenter: remember.verticalCenter
                    text: "Beni hatırla"
                    color: "#D0D0E0"
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: page.pageState.toggleRememberMe()
                    }
                }
            }

            PrimaryButton {
                objectName: "loginButton"
                width: parent.width
                text: "Giriş Yap"
                busy: page.pageState ? page.pageState.isLoading : false
                onClicked: page.pageState.submit()
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                Text { text: "Hesabınız yok mu? "; color: "#B0B0C0" }
                LinkText {
                    objectName: "registerLink"
                    text: "Kayıt Ol"
                    onClicked: page.pageState.openRegister()
                }
            }

            LinkText {
                objectName: "forgotLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Şifremi unuttum"
                font.underline: true
                font.weight: Font.Normal
                color: "#B0B0C0"
                onClicked: page.pageState.openForgotPassword()
            }

            Rectangle {
                objectName: "errorBox"
                visible: page.pageState !== null && page.pageState.error !== null
                width: parent.width
                height: errorText.implicitHeight + 20
                radius: 8
                color: Qt.rgba(0.94, 0.27, 0.27, 0.12)
                border.color: "#EF4444"
                Text {
                    id: errorIcon
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u26A0"
                    color: "#EF4444"
                }
                Text {
                    id: errorText
                    objectName: "errorText"
                    x: 32
                    width: parent.width - 42
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pageState && page.pageState.error !== null ? page.pageState.error : ""
                    color: "#EF4444"
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
