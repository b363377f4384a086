import QtQuick
import QtQuick.Controls
import Tesmora

// The sign-in page. Behaviour lives in LoginScreenState.
Rectangle {
    id: page
    objectName: "loginScreen"
    required property LoginScreenState pageState
    readonly property var band: pageState.layoutFor(width, height)
    readonly property bool compact: band.compact === true
    color: AppTheme.background

    Component.onCompleted: Qt.callLater(function() { if (page) page.pageState.start() })

    Connections {
        target: page.pageState
        function onFocusPasswordRequested() { passwordField.input.forceActiveFocus() }
    }

    Flickable {
        ScrollBar.vertical: ScrollBar {}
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
                        source: page.pageState.logoSource
                        width: band.logoWidth || 180
                        fillMode: Image.PreserveAspectFit
                        visible: status === Image.Ready
                    }
                    ThemeIcon {
                        objectName: "logoFallback"
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: logo.status !== Image.Ready
                        name: "movie"
                        color: AppTheme.primary
                        size: band.iconSize || 48
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "Film, Dizi ve Anime Dünyası"
                        color: AppTheme.muted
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
                icon: "email"
                errorText: page.pageState.emailError
                input.inputMethodHints: Qt.ImhEmailCharactersOnly
                text: page.pageState.email
                input.onTextEdited: page.pageState.email = input.text
                onAccepted: page.pageState.submitEmail()
            }

            AuthField {
                id: passwordField
                objectName: "passwordField"
                width: parent.width
                compact: page.compact
                label: "Şifre"
                icon: "lock"
                hasEye: true
                hidden: page.pageState.passwordHidden
                errorText: page.pageState.passwordError
                text: page.pageState.password
                input.onTextEdited: page.pageState.password = input.text
                onAccepted: page.pageState.submit()
                onEyeClicked: page.pageState.togglePasswordHidden()
            }

            Row {
                spacing: 4
                CheckBox {
                    id: remember
                    objectName: "rememberBox"
                    checked: page.pageState.rememberMe
                    onClicked: page.pageState.toggleRememberMe()
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }
                Text {
                    objectName: "rememberLabel"
                    anchors.verticalCenter: remember.verticalCenter
                    text: "Beni hatırla"
                    color: AppTheme.softText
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
                busy: page.pageState.isLoading
                onClicked: page.pageState.submit()
            }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                Text { text: "Hesabınız yok mu? "; color: AppTheme.muted }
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
                color: AppTheme.muted
                onClicked: page.pageState.openForgotPassword()
            }

            Rectangle {
                objectName: "errorBox"
                visible: page.pageState.error !== null
                width: parent.width
                height: errorText.implicitHeight + 20
                radius: AppTheme.smallRadius
                color: Qt.rgba(0.94, 0.27, 0.27, 0.12)
                border.color: AppTheme.error
                ThemeIcon {
                    id: errorIcon
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "warning"
                    color: AppTheme.error
                    size: 18
                }
                Text {
                    id: errorText
                    objectName: "errorText"
                    x: 32
                    width: parent.width - 42
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.pageState.error !== null ? page.pageState.error : ""
                    color: AppTheme.error
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
