#!/usr/bin/env python3
"""scripts/check-architecture on small trees: each rule it checks fails on one place against it."""
import os
import shutil
import subprocess
import sys
import tempfile

from check_cases import failed_cases

SCRIPTS = os.path.dirname(os.path.abspath(sys.argv[1]))

LAYERS = 'utils\ntoolkit\nscreens/routes.h\nscreens/*\nscreens/routes.cpp\napp\n'
STATE = 'class FooScreenState : public QObject {\n    Q_OBJECT\n    QML_ELEMENT\n};\n'
BASE = {
    'src/utils/log.h': '',
    'src/toolkit/task.cpp': 'void f()\n{\n    try {\n        g();\n    } catch (...) {\n'
                            '        logIgnoredFailure(lcToolkit, "g");\n    }\n}\n',
    'src/screens/routes.h': '',
    'src/screens/routes.cpp': 'QUrl u("qrc:/Tesmora/screens/foo/FooScreen.qml");\n',
    'src/screens/foo/foo_screen.h': STATE,
    'src/screens/foo/FooScreen.qml': 'Item {\n    FooScreenState { id: s }\n    FooPart {}\n}\n',
    'src/screens/foo/FooPart.qml': 'Item {}\n',
    'src/screens/bar/BarScreen.qml': 'Item {\n    // FooScreen { } in a comment is no use\n'
                                     '    property FooScreenState other\n    Loader { source: page.view }\n}\n',
    'src/screens/UpdateRequiredScreen.qml': 'Item {}\n',
    'src/screens/update_required_screen.h': 'class UpdateRequiredScreenState : public QObject {\n'
                                            '    QML_ELEMENT\n};\n',
    'src/app/Gate.qml': 'Item {\n    UpdateRequiredScreen { pageState: gate.updateScreen }\n}\n',
    'src/app/start.cpp': 'void s()\n{\n    const bool shown = co_await show();\n    if (shown)\n        go();\n}\n',
    'tests/long_test.cpp': 'x\n' * 800,
}

# (what, file, its text, the words the failure must name); None: the tree passes
CASES = [
    ('clean tree', None, None, None),
    ('a file over 800 lines', 'tools/long.py', '#\n' * 801, '801 lines'),
    ('a script over 800 lines', 'scripts/long', '#!/bin/sh\n' + ':\n' * 800, '801 lines'),
    ('a screen constructs another screen\'s view', 'src/screens/bar/BarScreen.qml',
     'Item {\n    FooScreen { anchors.fill: parent }\n}\n', 'constructs FooScreen of screens/foo'),
    ('a screen constructs a part of another screen', 'src/screens/bar/BarScreen.qml',
     'Item {\n    Component { id: c; FooPart {} }\n}\n', 'constructs FooPart of screens/foo'),
    ('a screen constructs another screen\'s state', 'src/screens/bar/BarScreen.qml',
     'Item {\n    FooScreenState { id: s }\n}\n', 'constructs FooScreenState of screens/foo'),
    ('a widget constructs a screen', 'src/toolkit/Frame.qml', 'Item {\n    FooScreen {}\n}\n',
     'constructs FooScreen'),
    ('a screen loads another screen\'s .qml', 'src/screens/bar/BarScreen.qml',
     'Item {\n    Loader { source: "qrc:/Tesmora/screens/foo/FooScreen.qml" }\n}\n', 'names qrc:/Tesmora/screens/foo'),
    ('a screen\'s C++ names another screen\'s .qml', 'src/screens/bar/bar_screen.cpp',
     'const QUrl u(QStringLiteral("qrc:/Tesmora/screens/foo/FooScreen.qml"));\n', 'names qrc:/Tesmora/screens/foo'),
    ('an empty catch', 'src/toolkit/task.cpp', 'void f()\n{\n    try {\n        g();\n    } catch (...) {}\n}\n',
     'a catch with no statement'),
    ('a catch with a comment only', 'src/toolkit/task.cpp',
     'void f()\n{\n    try {\n        g();\n    } catch (const AppError &) {\n        // never mind\n    }\n}\n',
     'a catch with no statement'),
    ('co_await in an if', 'src/app/start.cpp', 'void s()\n{\n    if (!co_await show())\n        go();\n}\n',
     'co_await in a condition'),
    ('co_await in a while', 'src/app/start.cpp', 'void s()\n{\n    while (co_await more())\n        go();\n}\n',
     'co_await in a condition'),
    ('a bare qWarning', 'src/toolkit/task.cpp', 'void f()\n{\n    qWarning() << "x";\n}\n', 'a bare qWarning'),
    ('a colour of its own', 'src/screens/foo/FooPart.qml', 'Rectangle {\n    color: "#1a2b3c"\n}\n',
     'colour "#1a2b3c"'),
    ('a colour in the theme', 'src/theme/Swatch.qml', 'Rectangle {\n    color: "#1a2b3c"\n}\n', None),
]


def run_case(file, text):
    top = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(top, 'scripts'))
        for name in ('check-architecture', 'check-includes'):
            shutil.copy(os.path.join(SCRIPTS, name), os.path.join(top, 'scripts', name))
        files = dict(BASE)
        if file:
            files[file] = text
        files['src/layers.txt'] = LAYERS
        for rel, body in files.items():
            path = os.path.join(top, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(body)
        return subprocess.run([sys.executable, os.path.join(top, 'scripts', 'check-architecture')],
                              capture_output=True, text=True)
    finally:
        shutil.rmtree(top)


failures = failed_cases(CASES, run_case)
sys.exit(1 if failures else 0)
