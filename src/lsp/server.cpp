/*
 * Turns each message body from the editor into changes of the open documents, replies and
 * diagnostics. handle parses a body and passes it to request or notification, while skipped deals
 * with the outline of one that was too large. Notifications change open_ and republish; requests
 * read analyses, which are made on demand, kept in analysed_ and dropped whenever a document
 * changes or closes. A document whose text is lost stays in open_ with out_of_step set, and is not
 * analysed until its whole text arrives. Requests need initialize first, and after shutdown only
 * exit still has an effect.
 */
#include "lsp/server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "lsp/features.hpp"
#include "lsp/protocol.hpp"

namespace mpsim {

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int parse_error = -32700, invalid_request = -32600, method_not_found = -32601,
              invalid_params = -32602, not_initialized = -32002;

// Thrown by the readers of params below. handle answers it with invalid_params for a request and
// drops it for a notification, which takes no reply.
struct bad_params {
  std::string why;
};

// Edits to a file whose text the server does not have: they wait for one that brings it whole.
struct waiting_for_whole_text {};

// The result refers into `j`, so `j` must outlive it. Checking first lets the error name the
// missing member.
const json& member(const json& j, const char* name) {
  if (!j.is_object() || !j.contains(name)) throw bad_params{std::string("no \"") + name + "\""};
  return j.at(name);
}

std::string string_of(const json& j, const char* name) {
  const json& v = member(j, name);
  if (!v.is_string()) throw bad_params{std::string("\"") + name + "\" is not a string"};
  return v.get<std::string>();
}

// A line or character: an integer, which a place past the text clamps to its end.
int count_of(const json& j, const char* name) {
  const json& v = member(j, name);
  if (!v.is_number_integer()) throw bad_params{std::string("\"") + name + "\" is not an integer"};
  // An unsigned value is also an integer to the library, but may exceed what int64_t holds, so it
  // is read as unsigned. 5000000000 becomes 1073741824, which fits an int and leaves room to add
  // to it.
  if (v.is_number_unsigned())
    return static_cast<int>(std::min<std::uint64_t>(v.get<std::uint64_t>(), 1u << 30));
  const std::int64_t n = v.get<std::int64_t>();
  if (n < 0) throw bad_params{std::string("\"") + name + "\" is negative"};
  return static_cast<int>(std::min<std::int64_t>(n, 1 << 30));
}

text_position position_in(const json& j) { return {count_of(j, "line"), count_of(j, "character")}; }

std::string uri_in(const json& params) { return string_of(member(params, "textDocument"), "uri"); }

// The document that a didOpen's "textDocument" opens, with its text.
document opened(const std::string& uri, const json& d, std::string text) {
  // The defaults are json values so that value() returns whatever type is there. With a plain
  // string or number as default, a member of another type would throw; here it falls back to "" or
  // 0.
  const json language = d.value("languageId", json(""));
  const json version = d.value("version", json(0));
  return {uri, kind_of(uri, language.is_string() ? language.get<std::string>() : ""),
          std::move(text), version.is_number_integer() ? version.get<long long>() : 0, ""};
}

// The one message of a file whose text the server does not have, at its start.
json out_of_step_message(const document& d) {
  // An empty range at the start is used because there is no text to measure a line against.
  const json start = {{"line", 0}, {"character", 0}};
  return {{"range", {{"start", start}, {"end", start}}},
          {"severity", 1},
          {"source", "mpsim"},
          {"message", d.out_of_step}};
}

json capabilities() {
  // Each provider named here has its branch in request, and its method is in the list of known
  // ones there; the three must change together.
  return {{"capabilities",
           {{"textDocumentSync", {{"openClose", true}, {"change", 2}}},  // incremental
            {"hoverProvider", true},
            {"definitionProvider", true},
            {"referencesProvider", true},
            {"completionProvider", json::object()},
            {"documentSymbolProvider", true},
            {"documentFormattingProvider", true}}},
          {"serverInfo", {{"name", "mpsim-lsp"}, {"version", MPSIM_VERSION}}}};
}

}  // namespace

// Returns false for "exit" alone; a message that is malformed or refused still returns true.
bool Server::handle(const std::string& body) {
  // A value nested deeper than any message of the protocol is left out as it is read (the
  // parser keeps no stack of its own), and the message is refused: a copy or the destruction
  // of a value a million levels deep would recurse a million times.
  constexpr int deepest = 64;
  bool too_deep = false;
  const json message = json::parse(
      without_lone_surrogates(body),
      [&](int depth, json::parse_event_t event, json&) {
        // The outermost value starts at depth 0, so 64 levels are kept and the 65th, which starts
        // at depth 64, is dropped. Parsing goes on, so the id can still be read for the refusal.
        const bool opens =
            event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
        if (opens && depth >= deepest) too_deep = true;
        return !(opens && depth >= deepest);
      },
      false);
  // The parser is told not to throw and gives a discarded value instead. No id can be known then,
  // so the reply carries null.
  if (message.is_discarded()) {
    fail(nullptr, parse_error, "the message is not JSON");
    return true;
  }
  const json no_id;
  // Both branches are const json lvalues, so `id` refers to the message or to no_id without a
  // copy. contains comes first because [] on a const object needs the key to exist.
  const json& id = message.is_object() && message.contains("id") ? message["id"] : no_id;
  // An id such as 1.5 or an object is refused, and the refusal carries null in its place.
  const bool id_valid = id.is_null() || id.is_string() || id.is_number_integer();
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string() ||
      !id_valid) {
    if (!(message.is_object() && message.contains("result")))  // a reply to us: nothing to do
      fail(id_valid ? id : no_id, invalid_request, "not a request or notification");
    return true;
  }
  const std::string method = message["method"];
  // This waits until the id and method are checked, so that the refusal can carry the id.
  if (too_deep) {
    if (message.contains("id"))
      fail(id, invalid_request,
           "the message nests deeper than " + std::to_string(deepest) + " levels");
    return true;
  }
  const json params = message.value("params", json::object());
  // This comes before the state is looked at, so exit works before initialize and after shutdown.
  if (method == "exit") return false;
  try {
    if (message.contains("id")) {
      request(id, method, params);
    } else {
      notification(method, params);
    }
  } catch (const bad_params& e) {
    if (message.contains("id")) fail(id, invalid_params, e.why);
  } catch (const json::exception&) {  // its text is the library's, not the user's
    if (message.contains("id"))
      fail(id, invalid_params, "the params do not have the shape " + method + " takes");
  }
  return true;
}

// Each way through ends in one reply or fail, or in a bad_params or json exception thrown before
// any reply, which handle then answers. A new branch must keep to this, or the editor gets two
// answers or none.
void Server::request(const json& id, const std::string& method, const json& params) {
  if (method == "initialize") {
    initialized_ = true;
    // The folders whose files the server may read besides the documents' own.
    if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array()) {
      for (const json& f : params["workspaceFolders"])
        if (f.is_object() && f.contains("uri") && f["uri"].is_string())
          workspace_.push_back(path_of(f["uri"].get<std::string>()));
    }
    // A root that is also among the folders is simply listed twice; text_of asks only whether one
    // of them holds the file.
    if (params.contains("rootUri") && params["rootUri"].is_string())
      workspace_.push_back(path_of(params["rootUri"].get<std::string>()));
    return reply(id, capabilities());
  }
  if (!initialized_) return fail(id, not_initialized, "initialize comes first");
  if (shut_down_) return fail(id, invalid_request, "the server is shutting down");
  if (method == "shutdown") {
    shut_down_ = true;
    return reply(id, nullptr);
  }
  // The method is checked before the params are read, so an unknown one gets method_not_found
  // whatever its params look like.
  const bool known = method == "textDocument/hover" || method == "textDocument/definition" ||
                     method == "textDocument/references" || method == "textDocument/completion" ||
                     method == "textDocument/documentSymbol" || method == "textDocument/formatting";
  if (!known) return fail(id, method_not_found, "no method " + method);
  const std::string uri = uri_in(params);
  // Only open files are known, and only those whose text the server has.
  if (!open_.contains(uri) || !open_.at(uri).out_of_step.empty()) return reply(id, nullptr);
  // The reference points into analysed_, so nothing below may clear that cache before the reply is
  // made.
  const analysis& a = analysed(uri);
  if (method == "textDocument/documentSymbol") return reply(id, symbols_of(a));
  if (method == "textDocument/formatting") return reply(id, formatting_of(a));
  // Read only now, as the two methods above take no position.
  const text_position at = position_in(member(params, "position"));
  if (method == "textDocument/hover") return reply(id, hover_at(a, at));
  if (method == "textDocument/definition") return reply(id, definition_at(a, uri, at));
  if (method == "textDocument/completion") return reply(id, completion_at(a, at));
  // Only references is left by here. A missing includeDeclaration, or one that is not a boolean,
  // counts as false.
  const json context = params.value("context", json::object());
  const json declaration = context.value("includeDeclaration", json(false));
  reply(id, references_at(a, uri, at, declaration.is_boolean() && declaration.get<bool>()));
}

// Nothing here may be answered, so a notification that comes too early or too late is dropped.
// Opening and changing go on to republish at the end; the other branches return before it.
void Server::notification(const std::string& method, const json& params) {
  if (!initialized_ || shut_down_) return;
  if (method == "textDocument/didOpen") {
    const json& d = member(params, "textDocument");
    const std::string uri = string_of(d, "uri");
    // The right side is evaluated first, so a didOpen without text throws before open_ gets an
    // entry. Opening a file again replaces its document, and any out_of_step with it.
    open_[uri] = opened(uri, d, string_of(d, "text"));
  } else if (method == "textDocument/didChange") {
    const std::string uri = uri_in(params);
    const auto d = open_.find(uri);
    if (d == open_.end()) return;
    const json version = member(params, "textDocument").value("version", json(0));
    // The version moves on even if the edit then fails, so that the diagnostics published below
    // carry the version the editor now has.
    if (version.is_number_integer()) d->second.version = version.get<long long>();
    // The changes apply whole or not at all; one that cannot be applied leaves the server
    // without the editor's text until a change brings the whole of it.
    try {
      // changed works on a copy, so a throw from it leaves the old text as it was.
      d->second.text = changed(d->second, params);
      d->second.out_of_step.clear();
    } catch (const bad_params& e) {
      // Only the first failure is shown and recorded; later ones leave its text standing until the
      // whole text arrives.
      if (d->second.out_of_step.empty()) {
        d->second.out_of_step = "an edit to this file cannot be applied (" + e.why +
                                "): close the file and open it again to have it checked";
        show(d->second.out_of_step);
      }
    } catch (const waiting_for_whole_text&) {
    }
  } else if (method == "textDocument/didClose") {
    const std::string uri = uri_in(params);
    open_.erase(uri);
    // Everything goes, not just this file's analysis, because others may have been made with its
    // open text as their instruction set.
    analysed_.clear();
    // An empty list makes the editor take away the underlines of the closed file.
    write_message(out_, {{"jsonrpc", "2.0"},
                         {"method", "textDocument/publishDiagnostics"},
                         {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    return;
  } else {
    return;  // "initialized", "$/cancelRequest", settings: nothing to do
  }
  // Reached only with the document in open_, which republish relies on.
  republish(string_of(member(params, "textDocument"), "uri"));
}

void Server::republish(const std::string& uri) {
  // A file changed: what reads it (a program its instruction set) changes with it.
  analysed_.clear();
  publish(uri);
  // Programs and tests read a microcode file, so a change to one may alter their findings. All
  // open ones are published again, without asking which of them use this file.
  if (open_.at(uri).kind != file_kind::microcode) return;
  for (const auto& [other, d] : open_)
    if (other != uri && (d.kind == file_kind::program || d.kind == file_kind::tests))
      publish(other);
}

// Gives the text after all changes, each applied to the result of the one before, and leaves the
// document itself untouched. If the document is out of step, edits by range are passed over until
// a change brings the whole text: of range, whole, range, the first is ignored, the second sets
// the text and the third applies to it.
std::string Server::changed(const document& d, const json& params) {
  const json& changes = member(params, "contentChanges");
  if (!changes.is_array()) throw bad_params{"\"contentChanges\" is not an array"};
  std::string text = d.text;
  bool whole = false;
  for (const json& c : changes) {
    if (!c.is_object()) throw bad_params{"a change is not an object"};
    if (!c.contains("range")) {
      text = string_of(c, "text");
      whole = true;
    } else if (d.out_of_step.empty() || whole) {
      const json& range = c["range"];
      apply_change(text, position_in(member(range, "start")), position_in(member(range, "end")),
                   string_of(c, "text"));
    }
  }
  // Without a whole text there is still nothing to check, and the caller keeps the document out of
  // step.
  if (!d.out_of_step.empty() && !whole) throw waiting_for_whole_text{};
  return text;
}

// A request is refused by its id. A didOpen, or a didChange of an open file, puts that document
// out of step, since its text is now unknown; anything else is only shown to the user. The outline
// may lack any member, so each is checked before use.
void Server::skipped(const std::string& outline) {
  const json m = json::parse(outline, nullptr, false);
  const json no_id;
  const json& id = m.is_object() && m.contains("id") ? m["id"] : no_id;
  const json& named = m.is_object() && m.contains("method") ? m["method"] : no_id;
  const std::string method = named.is_string() ? named.get<std::string>() : "";
  std::string uri;
  try {
    uri = uri_in(member(m, "params"));
  } catch (const bad_params&) {  // it names no document
  }
  // The shift by 20 turns bytes into MiB: 16 << 20 gives "16 MiB".
  const std::string limit = std::to_string(max_message_bytes >> 20) + " MiB";
  if (!id.is_null() && (id.is_string() || id.is_number_integer())) {
    return fail(id, invalid_request, "the message is over " + limit + ": it is not read");
  }
  if (!initialized_ || shut_down_) return;
  const bool opens = method == "textDocument/didOpen";
  // A change to a file that is not open ends here too, so the line below adds an entry only for
  // didOpen.
  if (uri.empty() || !(opens || (method == "textDocument/didChange" && open_.contains(uri)))) {
    return show("mpsim-lsp skipped a message of over " + limit +
                (method.empty() ? std::string() : " (" + method + ")") + ": it is not read");
  }
  document& d = open_[uri];
  const json& td = m["params"]["textDocument"];
  // The outline still has the URI and perhaps the language, from which the kind is set; the text
  // stays empty.
  if (opens) d = opened(uri, td, "");
  // The default is the version already held, so a message without one leaves it alone.
  const json version = td.value("version", json(d.version));
  if (version.is_number_integer()) d.version = version.get<long long>();
  // The old text no longer matches the editor's. With out_of_step set, requests get null and
  // publish sends the one message instead of an analysis.
  d.text.clear();
  d.out_of_step = std::string(opens ? "this file" : "an edit to this file") +
                  " came in a message of over " + limit +
                  ", which is not read: the file is checked once it is smaller and opened again";
  show(uri + ": " + d.out_of_step);
  republish(uri);
}

// Type 1 is the protocol's Error.
void Server::show(const std::string& message) {
  write_message(out_, {{"jsonrpc", "2.0"},
                       {"method", "window/showMessage"},
                       {"params", {{"type", 1}, {"message", message}}}});
}

// A null result is still written, as the protocol needs "result" in a successful reply.
void Server::reply(const json& id, json result) {
  write_message(out_, {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::fail(const json& id, int code, const std::string& message) {
  write_message(
      out_, {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// The document must be in open_, or at() throws. The reference lasts until analysed_ is cleared by
// a change or a close.
const analysis& Server::analysed(const std::string& uri) {
  auto a = analysed_.find(uri);
  if (a == analysed_.end()) {
    a = analysed_
            .emplace(
                uri,
                analyse(open_.at(uri),
                        [this, folder = std::filesystem::path(path_of(uri)).parent_path().string()](
                            const std::string& path, std::string& why) {
                          return text_of(path, folder, why);
                        }))
            .first;
  }
  return a->second;
}

// The document must be open. The version goes along so that the editor can tell which state of the
// text the findings are about.
void Server::publish(const std::string& uri) {
  const document& d = open_.at(uri);
  if (d.kind == file_kind::other) return;
  write_message(
      out_, {{"jsonrpc", "2.0"},
             {"method", "textDocument/publishDiagnostics"},
             {"params",
              {{"uri", uri},
               {"version", d.version},
               {"diagnostics", d.out_of_step.empty() ? diagnostics_of(analysed(uri), uri)
                                                     : json::array({out_of_step_message(d)})}}}});
}

std::optional<std::string> Server::text_of(const std::string& path, const std::string& folder,
                                           std::string& why) const {
  // An open document comes before the disk, so unsaved edits to an instruction set count at once.
  // If its text is lost, the reason is given instead of the disk's copy, which may differ from
  // what the editor shows.
  for (const auto& [uri, d] : open_) {
    if (path_of(uri) != path) continue;
    if (d.out_of_step.empty()) return d.text;
    why = "is open, but the server does not have its text";
    return std::nullopt;
  }
  // On disk: only a regular file, of an instruction set's size, in the document's folder or a
  // workspace folder (links followed), opened without waiting. What lies outside is refused
  // in the same words whether it is there or not.
  std::error_code ec;
  // Links and ".." are resolved here, and this same path is both tested and opened, so a link
  // inside the folder that leads out of it is refused.
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
  auto inside = [&](const std::string& root) {
    if (root.empty()) return false;
    const std::filesystem::path base = std::filesystem::weakly_canonical(root, ec);
    // For base /w/a, /w/a/x gives "x" and is inside, while /w/ab/x gives "../ab/x" and is not;
    // comparing the paths as strings would take /w/ab for a part of /w/a.
    const std::filesystem::path rest = real.lexically_relative(base);
    return !rest.empty() && *rest.begin() != "..";
  };
  if (ec || !(inside(folder) || std::any_of(workspace_.begin(), workspace_.end(), inside))) {
    why = "lies outside the document's folder and the workspace: it is not read";
    return std::nullopt;
  }
  constexpr off_t largest = 1 << 20;
  // O_NONBLOCK matters for a named pipe: a plain open for reading would wait for a writer and hold
  // up the server.
  const int fd = open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // fstat asks about the descriptor, not the path, so the file tested is the one read even if the
  // path is replaced meanwhile.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > largest) {
    why = fd < 0                 ? "cannot be read"
          : !S_ISREG(st.st_mode) ? "is not a regular file: it is not read"
                                 : "is larger than 1 MiB: it is not read";
    // The descriptor may be open though the file is refused, so it is closed on this way out too.
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  const ssize_t n = read(fd, text.data(), text.size());
  close(fd);
  if (n < 0) {
    why = "cannot be read";
    return std::nullopt;
  }
  // The file may have shrunk since fstat; this cuts off the zero bytes that read did not fill.
  text.resize(static_cast<std::size_t>(n));
  return text;
}

}  // namespace mpsim
