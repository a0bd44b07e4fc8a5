// mpsim-lsp: the language server for microcode sources (".mc"), programs (".s") and test
// files (".t"), spoken over standard input and output as the editors start it.
#include <cstdio>
#include <string>

#include "cli/programs.hpp"
#include "lsp/protocol.hpp"
#include "lsp/server.hpp"

int main(int argc, char** argv) {
  std::vector<mpsim::given_option> given;  // --stdio alone: the only channel there is
  std::vector<std::string> operands;
  if (auto status = parse_command_line(mpsim::lsp_command_line(), argc, argv, given, operands))
    return *status;
  if (!operands.empty())
    return usage_error(mpsim::lsp_command_line(),
                       "it takes no file: it speaks over standard input and output");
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
