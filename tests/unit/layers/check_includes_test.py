#!/usr/bin/env python3
"""scripts/check-includes on small trees: each include form that slips past the build's roots fails."""
import os
import shutil
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]

LAYERS = 'utils\ntoolkit\nscreens/*\n'
BASE = {
    'utils/log.h': '',
    'toolkit/navigator.h': '#include "utils/log.h"\n',
    'screens/home/home_screen.h': '#include "toolkit/navigator.h"\n',
    'screens/update_required_screen.cpp': '#include "toolkit/navigator.h"\n#include <QString>\n',
}

# (what, file, its text, the words the failure must name); None: the tree passes
CASES = [
    ('clean tree', None, None, None),
    ('sideways, by a path beside the file', 'screens/update_required_screen.cpp',
     '#include "home/home_screen.h"\n', 'sideways'),
    ('sideways, from src/', 'screens/update_required_screen.cpp',
     '#include "screens/home/home_screen.h"\n', 'sideways'),
    ('upward', 'utils/log.h', '#include "toolkit/navigator.h"\n', 'upward'),
    ('own header with <...>, allowed layer', 'toolkit/navigator.h', '#include <utils/log.h>\n',
     'included with quotes'),
    ('own header with <...>, sideways', 'screens/update_required_screen.cpp',
     '#include <screens/home/home_screen.h>\n', 'included with quotes'),
    ('parent folder', 'screens/home/home_screen.h', '#include "../update_required_screen.h"\n',
     'no parent folder'),
]


def run_case(file, text):
    top = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(top, 'scripts'))
        shutil.copy(SCRIPT, os.path.join(top, 'scripts', 'check-includes'))
        files = dict(BASE)
        if file:
            files[file] = text
        files['layers.txt'] = LAYERS
        for rel, body in files.items():
            path = os.path.join(top, 'src', rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(body)
        return subprocess.run([sys.executable, os.path.join(top, 'scripts', 'check-includes')],
                              capture_output=True, text=True)
    finally:
        shutil.rmtree(top)


failures = 0
for what, file, text, words in CASES:
    result = run_case(file, text)
    ok = result.returncode == 0 if words is None else (result.returncode == 1 and words in result.stderr)
    if not ok:
        failures += 1
        print(f'FAIL {what}: exit {result.returncode}\n{result.stderr}')
    else:
        print(f'ok   {what}')
sys.exit(1 if failures else 0)
