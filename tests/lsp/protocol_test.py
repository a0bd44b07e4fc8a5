"""mpsim-lsp spoken to as an editor speaks to it: whole sessions of framed JSON-RPC messages in,
and every message out compared with what the protocol and the files call for. Usage:
protocol_test.py [CLASS...], with MPSIM_LSP_BINARY and MPSIM_SOURCE_DIR from CTest."""

import json
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

LSP = os.environ["MPSIM_LSP_BINARY"]
SOURCE = pathlib.Path(os.environ["MPSIM_SOURCE_DIR"])
HERE = pathlib.Path(__file__).resolve().parent


def framed(message):
    body = json.dumps(message).encode()
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def unframed(data):
    """The messages of the server's output, each header checked as the protocol writes it."""
    out = []
    while data:
        head, sep, rest = data.partition(b"\r\n\r\n")
        assert sep, "a header without its empty line: %r" % data[:80]
        name, _, length = head.partition(b": ")
        assert name == b"Content-Length" and length.isdigit(), head
        n = int(length)
        assert len(rest) >= n, "a body shorter than its Content-Length"
        out.append(json.loads(rest[:n]))
        data = rest[n:]
    return out


def request(id, method, params=None):
    m = {"jsonrpc": "2.0", "id": id, "method": method}
    if params is not None:
        m["params"] = params
    return m


def notify(method, params=None):
    m = {"jsonrpc": "2.0", "method": method}
    if params is not None:
        m["params"] = params
    return m


def reply(id, result):
    return {"jsonrpc": "2.0", "id": id, "result": result}


def error(id, code, message):
    return {"jsonrpc": "2.0", "id": id, "error": {"code": code, "message": message}}


def place(line, character):
    return {"line": line, "character": character}


def span(line, start, end, end_line=None):
    return {"start": place(line, start), "end": place(line if end_line is None else end_line, end)}


def at(uri, line, character, **more):
    return dict({"textDocument": {"uri": uri}, "position": place(line, character)}, **more)


def opened(uri, text, language=""):
    return notify("textDocument/didOpen", {"textDocument": {
        "uri": uri, "languageId": language, "version": 1, "text": text}})


def published(uri, version, diagnostics):
    return {"jsonrpc": "2.0", "method": "textDocument/publishDiagnostics",
            "params": {"uri": uri, "version": version, "diagnostics": diagnostics}}


def message(range, severity, code, text, **more):
    m = {"range": range, "severity": severity, "source": "mpsim", "message": text}
    if code:
        m["code"] = code
    m.update(more)
    return m


def hover(value, range):
    return {"contents": {"kind": "markdown", "value": value}, "range": range}


START = [request(1, "initialize", {"processId": None, "rootUri": None, "capabilities": {}}),
         notify("initialized", {})]
STOP = [request(99, "shutdown"), notify("exit")]
CAPABILITIES = reply(1, {
    "capabilities": {
        "textDocumentSync": {"openClose": True, "change": 2},
        "hoverProvider": True, "definitionProvider": True, "referencesProvider": True,
        "completionProvider": {}, "documentSymbolProvider": True,
        "documentFormattingProvider": True},
    "serverInfo": {"name": "mpsim-lsp", "version": "1.0.0"}})

# Every dispatch entry of the fixture but op 2 holds nothing, and each is said once, for the
# file as a whole.
EMPTY_ENTRIES = [message(span(0, 0, 0), 2, "empty-entry",
                         "%s has no microcode: decode sends it to row %d, which holds nothing"
                         % (slot, row))
                 for slot, row in [("op 0", 3), ("op 1", 6), ("op 3", 26), ("xop 0", 17),
                                   ("xop 1", 10), ("xop 2", 13), ("xop 3", 19), ("xop 4", 21),
                                   ("xop 5", 22), ("xop 6", 28), ("xop 7", 29)]]


class Session(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.dir)

    def file(self, name, text):
        path = self.dir / name
        path.write_text(text)
        return path.as_uri()

    def run_server(self, messages, raw=b""):
        done = subprocess.run([LSP], input=b"".join(framed(m) for m in messages) + raw,
                              capture_output=True, timeout=60)
        return done.returncode, unframed(done.stdout), done.stderr.decode()

    def assert_session(self, messages, expected, status=0):
        code, out, err = self.run_server(messages)
        self.maxDiff = None
        self.assertEqual(out, expected)
        self.assertEqual(code, status, err)


class Lifecycle(Session):
    def test_initialize_shutdown_exit(self):
        self.assert_session(START + STOP, [CAPABILITIES, reply(99, None)])

    def test_exit_without_shutdown_is_status_1(self):
        self.assert_session(START + [notify("exit")], [CAPABILITIES], status=1)
        self.assert_session(START, [CAPABILITIES], status=1)  # the input just ends

    def test_requests_out_of_order_and_unknown(self):
        self.assert_session(
            [request(1, "textDocument/hover", at("file:///x.mc", 0, 0))] + START +
            [request(2, "workspace/symbol", {"query": ""}),
             request(3, "textDocument/hover", at("file:///not-open.mc", 0, 0)),
             notify("$/setTrace", {"value": "off"})] +
            [request(99, "shutdown"), request(4, "textDocument/hover", at("file:///x.mc", 0, 0)),
             notify("exit")],
            [error(1, -32002, "initialize comes first"), CAPABILITIES,
             error(2, -32601, "no method workspace/symbol"), reply(3, None), reply(99, None),
             error(4, -32600, "the server is shutting down")])

    def test_broken_messages_get_errors_not_a_crash(self):
        uri = "file:///x.mc"
        bad = [b"{not json", b"[1, 2]", b'{"jsonrpc": "2.0", "id": {"a": 1}, "method": "x"}',
               json.dumps(request(5, "textDocument/hover", {"textDocument": {"uri": 7}})).encode(),
               json.dumps(request(6, "textDocument/hover", at(uri, -1, 0))).encode(),
               json.dumps(request(7, "textDocument/hover", at(uri, 1.5, 0))).encode(),
               json.dumps(notify("textDocument/didChange", {"textDocument": {"uri": uri}})).encode(),
               json.dumps(request(8, "textDocument/hover", at(uri, 0, 0))).encode()]
        raw = b"".join(b"Content-Length: %d\r\n\r\n" % len(b) + b for b in bad)
        code, out, _ = self.run_server(START + [opened(uri, "fetch: decode\n")], raw)
        why = ('an edit to this file cannot be applied (no "contentChanges"): close the file and '
               "open it again to have it checked")
        self.assertEqual(out[2:], [
            error(None, -32700, "the message is not JSON"),
            error(None, -32600, "not a request or notification"),
            error(None, -32600, "not a request or notification"),
            error(5, -32602, '"uri" is not a string'),
            error(6, -32602, '"line" is negative'),
            error(7, -32602, '"line" is not an integer'),
            notify("window/showMessage", {"type": 1, "message": why}),
            published(uri, 0, [message(span(0, 0, 0), 1, None, why)]),
            reply(8, None)])  # the server does not have the file's text: nothing to say
        self.assertEqual(code, 1)

    def test_a_message_nested_too_deep_is_refused_not_a_crash(self):
        # 500,000 arrays in a notification (1 MB), then 100 in a request: the first is dropped,
        # the second answered with an error, and the server goes on.
        deep = (b'{"jsonrpc": "2.0", "method": "x/y", "params": ' + b"[" * 500000 +
                b"]" * 500000 + b"}")
        deeper = (b'{"jsonrpc": "2.0", "id": 3, "method": "textDocument/hover", "params": ' +
                  b"[" * 100 + b"]" * 100 + b"}")
        raw = b"".join(b"Content-Length: %d\r\n\r\n" % len(b) + b for b in [deep, deeper])
        raw += b"".join(framed(m) for m in STOP)
        code, out, _ = self.run_server(START, raw)
        self.assertEqual(out, [CAPABILITIES,
                               error(3, -32600, "the message nests deeper than 64 levels"),
                               reply(99, None)])
        self.assertEqual(code, 0)

    def test_a_lone_surrogate_keeps_the_text_in_step(self):
        # Half a character, as editors send it while a pair is typed: taken as U+FFFD, one
        # UTF-16 unit like the editor's, so that the next edit lands where the editor means.
        uri = "file:///x.mc"
        lone = (b'{"jsonrpc": "2.0", "method": "textDocument/didChange", "params": '
                b'{"textDocument": {"uri": "file:///x.mc", "version": 2}, "contentChanges": '
                b'[{"range": {"start": {"line": 0, "character": 0}, "end": {"line": 0, '
                b'"character": 0}}, "text": "\\ud83d"}]}}')
        back = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 3},
            "contentChanges": [{"range": span(0, 0, 1), "text": ""}]})
        raw = b"Content-Length: %d\r\n\r\n" % len(lone) + lone
        raw += b"".join(framed(m) for m in [back] + STOP)
        code, out, _ = self.run_server(START + [opened(uri, "fetch: goto fetch\n")], raw)
        self.assertEqual(code, 0)
        diagnostics = [m["params"]["diagnostics"] for m in out[1:4]]
        self.assertEqual([m["params"]["version"] for m in out[1:4]], [1, 2, 3])
        self.assertNotEqual(diagnostics[1], diagnostics[0])  # U+FFFD is no action
        self.assertEqual(diagnostics[2], diagnostics[0])  # taken out, the text is as it was

    def test_a_message_too_large_is_answered_from_its_outline(self):
        # A 17 MB request gets its error; a 17 MB file is said to be unread, its edits wait
        # for it to be opened again; a 17 MB notification of nothing is told as skipped.
        uri = "file:///big.t"
        big = "# " + "x" * (17 << 20) + "\n"
        edit = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 2},
            "contentChanges": [{"range": span(0, 0, 0), "text": "# small\n"}]})
        unread = ("this file came in a message of over 16 MiB, which is not read: the file is "
                  "checked once it is smaller and opened again")
        shown = notify("window/showMessage", {"type": 1, "message": uri + ": " + unread})
        not_read = [message(span(0, 0, 0), 1, None, unread)]
        self.assert_session(START + [
            request(2, "textDocument/hover", dict(at(uri, 0, 0), padding=big)),
            opened(uri, big), edit, request(3, "textDocument/documentSymbol",
                                            {"textDocument": {"uri": uri}}),
            notify("x/y", {"padding": big}),
            opened(uri, "# small\n")] + STOP, [
            CAPABILITIES,
            error(2, -32600, "the message is over 16 MiB: it is not read"),
            shown, published(uri, 1, not_read),
            published(uri, 2, not_read),
            reply(3, None),
            notify("window/showMessage", {"type": 1, "message":
                                          "mpsim-lsp skipped a message of over 16 MiB (x/y): "
                                          "it is not read"}),
            published(uri, 1, []),
            reply(99, None)])

    def test_a_change_is_applied_whole_or_not_at_all(self):
        # The second change cannot be applied: the first is not applied either, the editor is
        # told, and the file waits for a change that brings its whole text.
        uri = "file:///x.t"
        half = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 2},
            "contentChanges": [{"range": span(0, 0, 0), "text": "bad\n"},
                               {"range": span(0, 0, 0)}]})
        edit = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 3},
            "contentChanges": [{"range": span(0, 0, 0), "text": "x"}]})
        whole = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 4},
            "contentChanges": [{"text": "# nothing to test yet\n"}]})
        why = ('an edit to this file cannot be applied (no "text"): close the file and open it '
               "again to have it checked")
        self.assert_session(START + [opened(uri, "# nothing to test yet\n"), half, edit, whole]
                            + STOP, [
            CAPABILITIES, published(uri, 1, []),
            notify("window/showMessage", {"type": 1, "message": why}),
            published(uri, 2, [message(span(0, 0, 0), 1, None, why)]),
            published(uri, 3, [message(span(0, 0, 0), 1, None, why)]),
            published(uri, 4, []),
            reply(99, None)])

    def test_a_header_without_a_length_ends_the_server(self):
        code, out, err = self.run_server(START, b"Content-Type: x\r\n\r\n{}")
        self.assertEqual((code, out), (1, [CAPABILITIES]))
        self.assertIn("without a Content-Length header", err)

    def test_usage(self):
        done = subprocess.run([LSP, "--bogus"], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertIn('unknown option "--bogus"', done.stderr)
        self.assertEqual(subprocess.run([LSP, "--version"], capture_output=True,
                                        text=True).stdout.splitlines()[0],
                         "mpsim-lsp (mpsim) 1.0.0")


class Microcode(Session):
    def test_diagnostics_follow_the_edits(self):
        uri = self.file("fault.mc", (HERE / "fault.mc").read_text())
        fix = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 2},
            "contentChanges": [{"range": span(7, 31, 31), "text": "h"}]})
        # A second fault in the same row, then taken back by a whole-text change.
        again = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 3},
            "contentChanges": [{"range": span(7, 8, 20), "text": "bus <- R[rx]; bus <- Pc"}]})
        whole = notify("textDocument/didChange", {
            "textDocument": {"uri": uri, "version": 4},
            "contentChanges": [{"text": "fetch:  Mar <- Pc\n        Mra <- Pc\n"}]})
        unknown_label = message(span(7, 27, 31), 1, "assemble-error",
                                'unknown label "fetc" (did you mean "fetch"?)')
        self.assert_session(START + [opened(uri, (HERE / "fault.mc").read_text()), fix, again,
                                     whole] + STOP, [
            CAPABILITIES,
            published(uri, 1, [unknown_label]),
            published(uri, 2, EMPTY_ENTRIES),
            published(uri, 3, [message(span(7, 8, 20), 2, "bus-sources",
                                       "two sources of the bus: bus <- R[rx] (5) loses to "
                                       "bus <- Pc (6)")]
                      + EMPTY_ENTRIES),
            published(uri, 4, [message(span(1, 8, 17), 1, "assemble-error",
                                       '"Mra" is not a destination (did you mean "Mar"?)')]),
            reply(99, None)])

    def test_notes_are_related_information(self):
        uri = self.file("twice.mc", "fetch:  Mar <- Pc\nfetch:  read\n")
        code, out, _ = self.run_server(START + [opened(uri, "fetch:  Mar <- Pc\nfetch:  read\n")]
                                       + STOP)
        first = out[1]["params"]["diagnostics"][0]
        self.assertEqual(first["range"], span(1, 0, 5))
        self.assertEqual(first["relatedInformation"], [
            {"location": {"uri": uri, "range": span(0, 0, 5)}, "message": "the first is here"}])

    def test_hover_definition_references_completion(self):
        uri = self.file("fault.mc", (HERE / "fault.mc").read_text())
        text = (HERE / "fault.mc").read_text().replace("fetc\n", "fetch\n")
        self.assert_session(START + [opened(uri, text),
                                     request(2, "textDocument/hover", at(uri, 2, 8)),
                                     request(3, "textDocument/hover", at(uri, 7, 29)),
                                     request(4, "textDocument/hover", at(uri, 6, 14)),
                                     request(5, "textDocument/hover", at(uri, 5, 14)),
                                     request(6, "textDocument/definition", at(uri, 7, 29)),
                                     request(7, "textDocument/references",
                                             at(uri, 1, 2, context={"includeDeclaration": True})),
                                     request(8, "textDocument/completion", at(uri, 7, 28)),
                                     request(9, "textDocument/hover", at(uri, 0, 4)),
                                     request(10, "textDocument/hover", at(uri, 7, 9))] + STOP, [
            CAPABILITIES,
            published(uri, 1, EMPTY_ENTRIES),
            reply(2, hover("`read`\n- 24 `read` (the memory): memory read: Mdr <- M[Mar]\n\n"
                           "row 1, reached from row 0\n\nin the fetch", span(2, 8, 12))),
            reply(3, hover("`fetch`: row 0, reached from row 25\n\nin the fetch", span(7, 27, 32))),
            reply(4, hover("`r`: the register that bits 12..10 of Ir (format A) selects\n\n"
                           "in LDI: its operand 1", span(6, 14, 15))),
            reply(5, hover("```\n.instruction LDI r, n         op 2   clocks 5\n```\n\n"
                           "op 2, format A, declared 5 clocks, 5 clocks as its rows run",
                           span(5, 13, 16))),
            reply(6, {"uri": uri, "range": span(1, 0, 5)}),
            reply(7, [{"uri": uri, "range": span(1, 0, 5)}, {"uri": uri, "range": span(7, 27, 32)}]),
            reply(8, [{"label": "fetch", "kind": 18, "detail": "label"},
                      {"label": "op 2", "kind": 18, "detail": "label"}]),
            reply(9, None),  # a comment
            reply(10, hover("`R[rx] <- bus`\n- 0 `R[rx] <- bus` (the bus destinations): the register "
                            "that rx selects is loaded from the bus\n\nrow 25, reached from row 24\n\n"
                            "in LDI (op 2): 5 clocks", span(7, 8, 9))),
            reply(99, None)])

    def test_completion_offers_the_actions(self):
        uri = "file:///x.mc"
        code, out, _ = self.run_server(START + [opened(uri, "fetch:  \n"),
                                                request(2, "textDocument/completion",
                                                        at(uri, 0, 8))] + STOP)
        labels = [i["label"] for i in out[2]["result"]]
        for action in ["Mar <- Pc", "Ir <- Mdr", "read", "write", "decode", "T <- R[r1] + R[r2]",
                       "T <- p1 + 1", "bus <- R[r]", "goto"]:
            self.assertIn(action, labels)
        self.assertNotIn("Mar <- Mar", labels)

    def test_symbols(self):
        uri = self.file("fault.mc", (HERE / "fault.mc").read_text())
        self.assert_session(START + [opened(uri, (HERE / "fault.mc").read_text().replace("fetc\n", "fetch\n")),
                                     request(2, "textDocument/documentSymbol",
                                             {"textDocument": {"uri": uri}})] + STOP, [
            CAPABILITIES, published(uri, 1, EMPTY_ENTRIES),
            reply(2, [{"name": "LDI", "kind": 12, "detail": "op 2", "range": span(5, 0, 45),
                       "selectionRange": span(5, 13, 16)},
                      {"name": "fetch", "kind": 14, "detail": "row 0", "range": span(1, 0, 17),
                       "selectionRange": span(1, 0, 5)},
                      {"name": "op 2", "kind": 14, "detail": "row 24", "range": span(6, 0, 27),
                       "selectionRange": span(6, 0, 4)}]),
            reply(99, None)])

    def test_formatting_gives_the_canonical_layout(self):
        uri = "file:///x.mc"
        messy = ("# kept as it is\n"
                 "fetch:Mar<-Pc\n"
                 "   read ;Pc <- Pc+1   # the next word\n"
                 "\tIr <- Mdr;decode\n"
                 ".instruction   LDI r ,n op 2 clocks 5 # load\n"
                 "op 2: rx <- r;bus <- ads\n"
                 "  R[ rx ] <- bus ; goto fetch\n")
        canonical = ("# kept as it is\n"
                     "fetch:  Mar <- Pc\n"
                     "        read; Pc <- Pc + 1   # the next word\n"
                     "        Ir <- Mdr; decode\n"
                     ".instruction LDI r, n         op 2   clocks 5   # load\n"
                     "op 2:   rx <- r; bus <- ads\n"
                     "        R[rx] <- bus; goto fetch\n")
        self.assert_session(START + [opened(uri, messy),
                                     request(2, "textDocument/formatting",
                                             {"textDocument": {"uri": uri}, "options": {}}),
                                     notify("textDocument/didChange", {
                                         "textDocument": {"uri": uri, "version": 2},
                                         "contentChanges": [{"text": canonical}]}),
                                     request(3, "textDocument/formatting",
                                             {"textDocument": {"uri": uri}, "options": {}})]
                            + STOP, [
            CAPABILITIES, published(uri, 1, EMPTY_ENTRIES),
            reply(2, [{"range": span(0, 0, 0, end_line=7), "newText": canonical}]),
            published(uri, 2, EMPTY_ENTRIES),
            reply(3, []),
            reply(99, None)])

    def test_the_bundled_sources_are_in_the_canonical_layout(self):
        for path in [SOURCE / "examples/isa/isa.mc"] + sorted(SOURCE.glob("examples/*/prog.s")):
            with self.subTest(path.name):
                uri = path.as_uri()
                code, out, _ = self.run_server(START + [opened(uri, path.read_text()), request(
                    2, "textDocument/formatting", {"textDocument": {"uri": uri}, "options": {}})]
                    + STOP)
                self.assertEqual([m for m in out if m.get("id") == 2], [reply(2, [])])

    def test_utf16_places(self):
        # "é" is two bytes and one UTF-16 unit, "𝄞" four bytes and two units.
        uri = "file:///x.mc"
        text = "# é𝄞\nfetch:  Mar <- Pc # é𝄞\n        goto fetc # é\n"
        code, out, _ = self.run_server(START + [
            opened(uri, text),
            notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                              "contentChanges": [{"range": span(0, 3, 5),
                                                                  "text": "x"}]})] + STOP)
        self.assertEqual(out[1]["params"]["diagnostics"][0]["range"], span(2, 13, 17))
        self.assertEqual(out[2]["params"]["diagnostics"][0]["range"], span(2, 13, 17))


class Program(Session):
    def test_a_program_in_the_mnemonics_of_its_instruction_set(self):
        isa_uri = self.file("double.mc", (SOURCE / "examples/tutorial/double.mc").read_text())
        text = '        .isa "double.mc"\nstart:  LDI R0, 21\n        DOUBLE R0, R1\n        LDI R1, start\n        PRINT\n'
        uri = self.file("prog.s", text)
        fixed = text.replace("DOUBLE R0, R1", "DOUBLE R0")
        self.assert_session(START + [
            opened(uri, text),
            notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": 2},
                                              "contentChanges": [{"text": fixed}]}),
            request(2, "textDocument/hover", at(uri, 2, 9)),
            request(3, "textDocument/hover", at(uri, 2, 16)),
            request(4, "textDocument/definition", at(uri, 2, 9)),
            request(5, "textDocument/definition", at(uri, 3, 17)),
            request(6, "textDocument/hover", at(uri, 3, 17))] + STOP, [
            CAPABILITIES,
            published(uri, 1, [message(span(2, 8, 21), 1, "assemble-error",
                                       '"DOUBLE" takes 1 operand, not 2')]),
            published(uri, 2, []),
            reply(2, hover("```\n.instruction DOUBLE r1    xop 5  clocks 5    # R[r1] <- R[r1] + R[r1]\n```\n\n"
                           "xop 5, format B, declared 5 clocks, 5 clocks as its rows run",
                           span(2, 8, 14))),
            reply(3, hover("`R0`: the r1 field of DOUBLE, bits 8..6 of Ir (format B); its rows "
                           "read it as `R[r1]`", span(2, 15, 17))),
            reply(4, {"uri": isa_uri, "range": span(8, 13, 19)}),
            reply(5, {"uri": uri, "range": span(1, 0, 5)}),
            reply(6, hover("`start`: address 0", span(3, 16, 21))),
            reply(99, None)])

    def test_the_open_instruction_set_is_read_as_the_editor_has_it(self):
        isa_text = (SOURCE / "examples/tutorial/double.mc").read_text()
        isa_uri = self.file("double.mc", isa_text)
        uri = self.file("prog.s", '        .isa "double.mc"\n        TRIPLE R0\n')
        code, out, _ = self.run_server(START + [
            opened(uri, '        .isa "double.mc"\n        TRIPLE R0\n'),
            opened(isa_uri, isa_text.replace("DOUBLE r1 ", "TRIPLE r1 "))] + STOP)
        self.assertTrue(out[1]["params"]["diagnostics"][0]["message"].startswith(
            'unknown instruction "TRIPLE"'))
        self.assertEqual([m["params"]["uri"] for m in out[2:4]], [isa_uri, uri])
        self.assertEqual(out[3]["params"]["diagnostics"], [])

    def test_paths_with_blanks_and_escapes(self):
        # The URIs' %20 and %23 are the path's blank and '#'; the definition's URI is the
        # editor's own spelling of the instruction set's path.
        (self.dir / "my isa#1").mkdir()
        isa_uri = self.file("my isa#1/double.mc", (SOURCE / "examples/tutorial/double.mc").read_text())
        text = '        .isa "double.mc"\n        DOUBLE R0\n'
        uri = self.file("my isa#1/prog.s", text)
        self.assertIn("%20", uri)
        self.assert_session(START + [opened(uri, text),
                                     request(2, "textDocument/definition", at(uri, 1, 9))] + STOP,
                            [CAPABILITIES, published(uri, 1, []),
                             reply(2, {"uri": isa_uri, "range": span(8, 13, 19)}), reply(99, None)])

    def test_an_instruction_set_that_cannot_be_read(self):
        uri = self.file("prog.s", '        .isa "missing.mc"\n        PRINT\n')
        self.assert_session(START + [opened(uri, '        .isa "missing.mc"\n        PRINT\n')] + STOP, [
            CAPABILITIES,
            published(uri, 1, [message(span(0, 8, 25), 1, "assemble-error",
                                       'the instruction set "missing.mc" cannot be read')]),
            reply(99, None)])

    def test_an_instruction_set_is_read_only_where_it_may_be(self):
        # Outside the document's folder and the workspace, one answer whether the file is
        # there or not; a FIFO is not waited for; a workspace folder may be read.
        os.mkfifo(self.dir / "fifo.mc")
        elsewhere = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, elsewhere)
        (elsewhere / "isa.mc").write_text((SOURCE / "examples/isa/isa.mc").read_text())
        outside = "lies outside the document's folder and the workspace: it is not read"
        for named, why in [("/etc/passwd", outside), ("/etc/no such file", outside),
                           ("../../../../../../../etc/passwd", outside),
                           ("fifo.mc", "is not a regular file: it is not read"),
                           (str(elsewhere / "isa.mc"), outside)]:
            with self.subTest(named):
                text = '        .isa "%s"\n        PRINT\n' % named
                uri = self.file("prog.s", text)
                code, out, _ = self.run_server(START + [opened(uri, text)] + STOP)
                self.assertEqual(out[1]["params"]["diagnostics"][0]["message"],
                                 'the instruction set "%s" %s' % (named, why))
        text = '        .isa "%s"\n        PRINT\n' % (elsewhere / "isa.mc")
        uri = self.file("prog.s", text)
        start = [request(1, "initialize", {"processId": None, "rootUri": None, "capabilities": {},
                                           "workspaceFolders": [{"uri": elsewhere.as_uri(),
                                                                 "name": "isa"}]})]
        code, out, _ = self.run_server(start + [opened(uri, text)] + STOP)
        self.assertEqual(out[1]["params"]["diagnostics"], [])


class Tests(Session):
    def test_a_test_file(self):
        uri = self.file("t.t", "")
        text = ('test "adds"\n  program ADD R1, R2\n  run 1 instruction\n  expect R1 = 3\nend\n'
                'test "loads"\n  program LOAD R1, 2000\nend\n')
        self.assert_session(START + [opened(uri, text),
                                     request(2, "textDocument/documentSymbol",
                                             {"textDocument": {"uri": uri}}),
                                     request(3, "textDocument/hover", at(uri, 1, 11))] + STOP, [
            CAPABILITIES,
            published(uri, 1, [message(span(6, 19, 23), 1, None,
                                       "in the program: the ads field holds 0..1023, not 2000: "
                                       "the loader does not mask operands, so it would change "
                                       "the fields beside it")]),
            reply(2, [{"name": "adds", "kind": 6, "range": span(0, 0, 3, end_line=4),
                       "selectionRange": span(0, 5, 11)},
                      {"name": "loads", "kind": 6, "range": span(5, 0, 3, end_line=7),
                       "selectionRange": span(5, 5, 12)}]),
            reply(3, hover("```\n.instruction ADD r1, r2       xop 5  clocks 5   # R[r1] <- R[r1] + R[r2]\n```\n\n"
                           "xop 5, format B, declared 5 clocks, 5 clocks as its rows run",
                           span(1, 10, 13))),
            reply(99, None)])


if __name__ == "__main__":
    unittest.main()
