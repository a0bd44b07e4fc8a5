"""How long mpsim-lsp takes to answer as a student types in a full 34-row source (the bundled
instruction set): each round an edit (a character typed, then taken back) and the diagnostics
that it brings, a hover, a completion, a definition, the outline and a formatting. Prints the
median and the slowest round trip of each in ms; then the outline of a 1 MB test file and the
references to a label used 12,000 times. Usage: lsp_latency.py MPSIM_LSP [ROUNDS]"""

import json
import pathlib
import statistics
import subprocess
import sys
import time

ISA = pathlib.Path(__file__).resolve().parent.parent / "examples" / "isa" / "isa.mc"


class Server:
    def __init__(self, binary):
        self.p = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def send(self, message):
        body = json.dumps(message).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def receive(self):
        length = 0
        while True:
            line = self.p.stdout.readline()
            if line == b"\r\n":
                break
            if line.startswith(b"Content-Length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.p.stdout.read(length))

    def until(self, test):
        while True:
            m = self.receive()
            if test(m):
                return m


def main():
    binary, rounds = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 200
    uri = ISA.as_uri()
    s = Server(binary)
    s.send({"jsonrpc": "2.0", "id": 0, "method": "initialize", "params": {}})
    s.until(lambda m: m.get("id") == 0)
    s.send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
        "uri": uri, "languageId": "mpsim-microcode", "version": 1, "text": ISA.read_text()}}})
    s.until(lambda m: m.get("method") == "textDocument/publishDiagnostics")
    times = {k: [] for k in ["edit", "hover", "completion", "definition", "symbols", "format"]}
    doc = {"uri": uri}
    requests = {
        "hover": ("textDocument/hover", {"textDocument": doc, "position": {"line": 10, "character": 9}}),
        "completion": ("textDocument/completion", {"textDocument": doc, "position": {"line": 11, "character": 8}}),
        "definition": ("textDocument/definition", {"textDocument": doc, "position": {"line": 11, "character": 25}}),
        "symbols": ("textDocument/documentSymbol", {"textDocument": doc}),
        "format": ("textDocument/formatting", {"textDocument": doc, "options": {}}),
    }
    version, id = 1, 1
    for round in range(rounds):
        version += 1
        edit = {"range": {"start": {"line": 10, "character": 12}, "end": {"line": 10, "character": 12 + round % 2}},
                "text": "" if round % 2 else "x"}
        start = time.perf_counter()
        s.send({"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {
            "textDocument": {"uri": uri, "version": version}, "contentChanges": [edit]}})
        s.until(lambda m: m.get("method") == "textDocument/publishDiagnostics")
        times["edit"].append(time.perf_counter() - start)
        for name, (method, params) in requests.items():
            id += 1
            start = time.perf_counter()
            s.send({"jsonrpc": "2.0", "id": id, "method": method, "params": params})
            s.until(lambda m, id=id: m.get("id") == id)
            times[name].append(time.perf_counter() - start)
    # A large file: the outline of a 1 MB test file and 12,000 uses of one label, each
    # answered in time by the places it gives, not by the file.
    big = {"uri": "file:///large.t"}
    cases = "".join('test "case %d"\n  set R1 = 1\n  program INC R1\n  run 1 instruction\n'
                    '  expect R1 = 2\nend\n' % k for k in range(12000))
    uses = {"uri": "file:///uses.mc"}
    for d, kind, text in [(big, "mpsim-tests", cases),
                          (uses, "mpsim-microcode", "fetch: goto fetch\n" + "  goto fetch\n" * 12000)]:
        s.send({"jsonrpc": "2.0", "method": "textDocument/didOpen", "params": {"textDocument": {
            "uri": d["uri"], "languageId": kind, "version": 1, "text": text}}})
        s.until(lambda m: m.get("method") == "textDocument/publishDiagnostics")
    large = {}
    for name, method, params in [
            ("symbols", "textDocument/documentSymbol", {"textDocument": big}),
            ("references", "textDocument/references",
             {"textDocument": uses, "position": {"line": 0, "character": 1},
              "context": {"includeDeclaration": True}})]:
        id += 1
        start = time.perf_counter()
        s.send({"jsonrpc": "2.0", "id": id, "method": method, "params": params})
        s.until(lambda m, id=id: m.get("id") == id)
        large[name] = time.perf_counter() - start
    s.send({"jsonrpc": "2.0", "id": -1, "method": "shutdown"})
    s.send({"jsonrpc": "2.0", "method": "exit"})
    s.p.wait()
    for name, t in times.items():
        print("%-11s median %6.2f ms   slowest %6.2f ms" % (name, 1e3 * statistics.median(t), 1e3 * max(t)))
    print("a 1 MB test file's symbols %.0f ms; 12,000 references %.0f ms" %
          (1e3 * large["symbols"], 1e3 * large["references"]))


main()
