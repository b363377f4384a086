#!/usr/bin/env python3
"""scripts/check-includes on small trees: each include form that slips past the build's roots fails."""
import os
import shutil
import subprocess
import sys
import tempfile

from check_cases import failed_cases

SCRIPT = sys.argv[1]

LAYERS = 'utils\ntoolkit\nscreens/*\n'
BASE = {
    'utils/log.h': '',
    'toolkit/navigator.h': '#include "utils/log.h"\n',
    'screens/home/home_screen.h': '#include "toolkit/navigator.h"\n',
    'screens/update_required_screen.cpp': '#include "toolkit/navigator.h"\n#include <QString>\n',
    'toolkit/wire.proto': 'syntax = "proto2";\n',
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
    ('through a macro', 'screens/home/home_screen.h', '#define HEADER "utils/log.h"\n#include HEADER\n',
     'through a macro'),
    ('generated header, allowed layer', 'screens/home/home_screen.h', '#include "toolkit/wire.pb.h"\n', None),
    ('generated header, upward', 'utils/log.h', '#include "toolkit/wire.pb.h"\n', 'upward'),
]


def run_case(file, text, roots=False):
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
        args = ['--roots', os.path.join(top, 'roots'), '--generated', os.path.join(top, 'gen')] if roots else []
        result = subprocess.run([sys.executable, os.path.join(top, 'scripts', 'check-includes'), *args],
                                capture_output=True, text=True)
        result.seen, result.target = set(), ''
        if roots and result.returncode == 0:
            # The generated header is linked into the roots of the units that may see it only.
            units = os.path.join(top, 'roots', 'units')
            seen = {u for u in os.listdir(units) if os.path.islink(os.path.join(units, u, 'toolkit', 'wire.pb.h'))}
            result.seen = seen
            result.target = os.readlink(os.path.join(units, 'screens.home', 'toolkit', 'wire.pb.h'))
        return result
    finally:
        shutil.rmtree(top)


failures = failed_cases(CASES, run_case)
roots = run_case(None, None, roots=True)
if roots.returncode != 0 or roots.seen != {'toolkit', 'screens.home', 'screens.update_required_screen'} \
        or not roots.target.endswith(os.path.join('gen', 'toolkit', 'wire.pb.h')):
    failures += 1
    print(f'FAIL roots of a generated header: exit {roots.returncode}, in {sorted(roots.seen)}\n{roots.stderr}')
else:
    print('ok   roots of a generated header')
sys.exit(1 if failures else 0)
