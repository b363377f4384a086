import QtQuick
import Tesmora

// The login page with the shader warm-up layer over it for the first 400 ms. The layer is a
// sibling above the page, so removing it leaves the page (and what was typed) untouched; it takes
// no pointer input, so clicks reach the page meanwhile.
Item {
    id: wrapper
    objectName: "loginWithShaderWarmup"
    property string message
    LoginWithShaderWarmupState { id: warmup; message: wrapper.message }
    property alias warmupState: warmup

    Component.onCompleted: Qt.callLater(function() { if (warmup) warmup.start() })

    LoginScreen {
        anchors.fill: parent
        pageState: LoginScreenState {}
    }
    Loader {
        anchors.fill: parent
        active: !warmup.warmedUp
        sourceComponent: ShaderWarmupLayer { objectName: "warmupLayer" }
    }
}
