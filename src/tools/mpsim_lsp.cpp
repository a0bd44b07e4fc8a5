// mpsim-lsp: the language server for microcode sources (".mc"), programs (".s") and test
// files (".t"), spoken over standard input and output as the editors start it.
#include <cstdio>
#include <cstring>
#include <string>

#include "lsp/protocol.hpp"
#include "lsp/server.hpp"
#include "tools/usage.hpp"
#include "tools/version.hpp"

namespace {

constexpr const char* usage =
    "usage: mpsim-lsp [--stdio]\n"
    "The language server of the microcode language, programs and test files: an editor\n"
    "starts it and speaks the Language Server Protocol over standard input and output.\n"
    "Exit status: 0 after the editor's shutdown and exit, 1 when the input ends or breaks\n"
    "off without them, 2 on usage errors.\n"
    "      --stdio    standard input and output, the only channel (as the editors ask)\n"
    "      --version  print the version and exit\n"
    "  -h, --help     print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stdio") == 0) continue;
    if (std::strcmp(argv[i], "--version") == 0) return print_version("mpsim-lsp");
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    return usage_error("mpsim-lsp", "unknown option \"" + std::string(argv[i]) + "\"");
  }
  mpsim::Server server(stdout);
  std::string body;
  for (;;) {
    switch (mpsim::read_message(stdin, body)) {
      case mpsim::frame::message:
        if (!server.handle(body)) return server.exit_status();
        break;
      case mpsim::frame::too_large:
        std::fprintf(stderr, "mpsim-lsp: a message of over %zu bytes is skipped\n",
                     mpsim::max_message_bytes);
        server.skipped(body);
        break;
      case mpsim::frame::bad_header:
        std::fputs(
            "mpsim-lsp: a message without a Content-Length header: the input cannot be "
            "followed further\n",
            stderr);
        return 1;
      case mpsim::frame::end: return 1;
    }
  }
}
