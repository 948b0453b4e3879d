"""The floor checker against small planted trees: what it lets through and what it stops."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers')


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)


def check(files):
    with tempfile.TemporaryDirectory() as root:
        plant(root, {'Classes/rooms.txt': '# lowest first\nLow\nHigh\n', **files})
        run = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return run.returncode, run.stdout


class CheckLayersTests(unittest.TestCase):
    def test_each_case(self):
        cases = [
            # (what, files, exit code, words the report must hold)
            ('downward and same-room includes pass',
             {'Classes/High/model/A.h': '#include "Low/B.h"\n#include "High/C.h"\n#include "Error.h"\n',
              'Classes/High/model/C.h': '', 'Classes/Low/model/B.h': '', 'Platform/Error.h': ''}, 0, []),
            ('an include of a higher room fails',
             {'Classes/Low/model/B.cpp': '\n#include "High/A.h"\n', 'Classes/High/model/A.h': ''},
             1, ['Classes/Low/model/B.cpp:2', 'a floor above Low']),
            ('a model file naming a widget header of its own room fails',
             {'Classes/Low/model/B.cpp': '#include "Low/W.h"\n', 'Classes/Low/ui/W.h': ''},
             1, ['a UI header, from a file without widgets']),
            ('a ui file may include model and ui headers below it',
             {'Classes/High/ui/V.cpp': '#include "Low/W.h"\n#include "High/M.h"\n', 'Classes/Low/ui/W.h': '',
              'Classes/High/model/M.h': ''}, 0, []),
            ('a source outside every room fails',
             {'Classes/Loose.cpp': ''}, 1, ['Classes/Loose.cpp: not inside a room']),
            ('a listed debt passes',
             {'Classes/Low/model/B.cpp': '#include "High/A.h"\n', 'Classes/High/model/A.h': '',
              'Classes/layer-debts.txt': '# debts\nClasses/Low/model/B.cpp: "High/A.h"\n'}, 0, []),
            ('a listed debt that is paid fails until its line goes',
             {'Classes/Low/model/B.cpp': '', 'Classes/layer-debts.txt': 'Classes/Low/model/B.cpp: "High/A.h"\n'},
             1, ['no longer found']),
        ]
        for what, files, code, words in cases:
            with self.subTest(what):
                returned, report = check(files)
                self.assertEqual(returned, code, report)
                for word in words:
                    self.assertIn(word, report)


if __name__ == '__main__':
    unittest.main()
