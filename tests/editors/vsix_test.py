"""The VS Code extension packaged by vsce, as CI makes it, and what the package holds: the
manifest with the three languages and their grammars, the client with its language client
library, none of the tests or the tools that build it. Usage: vsix_test.py OUT.vsix, with
MPSIM_SOURCE_DIR from CTest and editors/vscode's npm packages installed (npm ci)."""

import json
import os
import pathlib
import subprocess
import sys
import zipfile

vscode = pathlib.Path(os.environ["MPSIM_SOURCE_DIR"]) / "editors" / "vscode"
out = pathlib.Path(sys.argv[1]).resolve()
out.unlink(missing_ok=True)
subprocess.run([str(vscode / "node_modules" / ".bin" / "vsce"), "package", "--skip-license",
                "--allow-missing-repository", "--out", str(out)], cwd=vscode, check=True,
               stdout=subprocess.DEVNULL)
names = set(zipfile.ZipFile(out).namelist())
manifest = json.loads(zipfile.ZipFile(out).read("extension/package.json"))
languages = {l["id"]: l["extensions"] for l in manifest["contributes"]["languages"]}
assert languages == {"mpsim-microcode": [".mc"], "mpsim-program": [".s"],
                     "mpsim-tests": [".t"]}, languages
for grammar in manifest["contributes"]["grammars"]:
    path = "extension/" + grammar["path"].removeprefix("./")
    assert path in names, path
    assert json.loads(zipfile.ZipFile(out).read(path))["scopeName"] == grammar["scopeName"]
for needed in ["extension/extension.js", "extension/language-configuration.json",
               "extension/node_modules/vscode-languageclient/node.js"]:
    assert needed in names, needed
left_in = [n for n in names if n.startswith(("extension/tests/", "extension/node_modules/@vscode/vsce/",
                                             "extension/node_modules/vscode-tmgrammar-test/"))]
assert not left_in, left_in[:5]
assert manifest["contributes"]["configuration"]["properties"]["mpsim.serverPath"]["scope"] == "machine"
print("%s: %d files" % (out.name, len(names)))
