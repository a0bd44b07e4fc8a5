// The language server under any input: either the bytes as the stream from an editor, framing
// and all, or a session of well-formed messages whose texts, edits and places the bytes choose,
// over a microcode source, a program that names it and a test file, among them edits with half
// a character or without their text and messages nested deep. Nothing may crash, hang or write
// past a buffer; the answers go to /dev/null.
#include <cstdint>
#include <string>

#include "bytes.hpp"
#include "lsp/protocol.hpp"
#include "lsp/server.hpp"

namespace {

using nlohmann::json;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ == size_; }
  int byte() { return at_ < size_ ? data_[at_++] : 0; }
  // The bytes up to the next 0 (or the end).
  std::string text() {
    std::string s;
    while (at_ < size_ && data_[at_] != 0) s += static_cast<char>(data_[at_++]);
    if (at_ < size_) ++at_;
    return s;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

void send(mpsim::Server& server, const json& message) {
  server.handle(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

json place(Bytes& b) { return {{"line", b.byte() % 48}, {"character", b.byte() % 90}}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  if (size > 0 && (data[0] & 1) != 0) {
    std::FILE* in = open_bytes(data + 1, size - 1);
    mpsim::Server server(sink);
    std::string body;
    for (;;) {
      const mpsim::frame f = mpsim::read_message(in, body);
      if (f == mpsim::frame::bad_header || f == mpsim::frame::end) break;
      if (f == mpsim::frame::too_large) server.skipped(body);  // its outline
      if (f == mpsim::frame::message && !server.handle(body)) break;
    }
    std::fclose(in);
    return 0;
  }
  Bytes b(data + (size > 0), size - (size > 0));
  mpsim::Server server(sink);
  send(server,
       {{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}});
  const char* const uris[] = {"file:///fuzz/isa.mc", "file:///fuzz/prog.s", "file:///fuzz/t.t"};
  std::string isa = b.text(), program = "        .isa \"isa.mc\"\n" + b.text(), tests = b.text();
  const std::string* texts[] = {&isa, &program, &tests};
  for (int k = 0; k < 3; ++k) {
    send(server,
         {{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uris[k]}, {"languageId", ""}, {"version", 1}, {"text", *texts[k]}}}}}});
  }
  const char* const requests[] = {"textDocument/hover",          "textDocument/definition",
                                  "textDocument/references",     "textDocument/completion",
                                  "textDocument/documentSymbol", "textDocument/formatting"};
  for (int id = 1; !b.empty(); ++id) {
    const int what = b.byte() % 11;
    const json document = {{"uri", uris[b.byte() % 3]}, {"version", id}};
    if (what < 6) {
      send(server, {{"jsonrpc", "2.0"},
                    {"id", id},
                    {"method", requests[what]},
                    {"params",
                     {{"textDocument", document},
                      {"position", place(b)},
                      {"context", {{"includeDeclaration", true}}}}}});
    } else if (what < 8) {
      json change = {{"text", b.text()}};
      if (what == 6) change["range"] = {{"start", place(b)}, {"end", place(b)}};
      send(server, {{"jsonrpc", "2.0"},
                    {"method", "textDocument/didChange"},
                    {"params", {{"textDocument", document}, {"contentChanges", {change}}}}});
    } else if (what == 8) {
      send(server,
           {{"jsonrpc", "2.0"},
            {"method", b.byte() % 2 ? "textDocument/didClose" : "textDocument/didOpen"},
            {"params", {{"textDocument", {{"uri", document["uri"]}, {"text", b.text()}}}}}});
    } else if (what == 9) {
      // Two changes as editors write them mid-character (a lone surrogate), the second one
      // maybe without its text: they apply whole or not at all.
      const json first = {{"range", {{"start", place(b)}, {"end", place(b)}}}, {"text", "@"}};
      json second = {{"range", {{"start", place(b)}, {"end", place(b)}}}};
      if (b.byte() % 2) second["text"] = b.text();
      std::string body =
          json{{"jsonrpc", "2.0"},
               {"method", "textDocument/didChange"},
               {"params", {{"textDocument", document}, {"contentChanges", {first, second}}}}}
              .dump(-1, ' ', false, json::error_handler_t::replace);
      body.replace(body.find("\"@\""), 3, "\"\\ud83d\"");
      server.handle(body);
    } else {
      // A message nested as deep as the bytes say, a request or a notification.
      const std::size_t depth = static_cast<std::size_t>(b.byte()) * 4;
      server.handle(std::string(b.byte() % 2 ? R"({"id": 1, "method": "x", "params": )"
                                             : R"({"method": "x", "params": )") +
                    std::string(depth, '[') + std::string(depth, ']') + "}");
    }
  }
  send(server, {{"jsonrpc", "2.0"}, {"id", -1}, {"method", "shutdown"}});
  return 0;
}
