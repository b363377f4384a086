import QtQuick
import Tesmora

// The login page with the shader warm-up layer over it for the first 400 ms. The layer is a
// sibling above the page, so removing it leaves the page (and what was typed) untouched; it takes
// no pointer input, so clicks reach the page meanwhile.
Item {
    id: wrapper
    objectName: "loginWithShaderWarmup"
    property string message
    LoginWithShaderWarmupState { id: state; message: wrapper.message }
    property alias warmupState: state

    Component.onCompleted: Qt.callLater(function() { state.start() })

    LoginScreen {
        anchors.fill: parent
        pageState: LoginScreenState {}
    }
    Loader {
        objectName: "warmupLayer"
        anchors.fill: parent
        active: !state.warmedUp
        sourceComponent: ShaderWarmupLayer {}
    }
}
