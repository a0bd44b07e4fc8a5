// The language server: JSON-RPC messages in, answers and the files' messages out, over the
// files that the editor has open.
#pragma once

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lsp/analysis.hpp"
#include "lsp/document.hpp"

namespace mpsim {

class Server {
 public:
  explicit Server(std::FILE* out) : out_(out) {}

  // Handles one message's body; false once "exit" has come.
  bool handle(const std::string& body);
  // Answers what it can of a message too large to read, from its outline (read_message's):
  // an error for a request, and the editor told that a document it sent is not checked.
  void skipped(const std::string& outline);
  // After "exit": 0 when "shutdown" came first, as the protocol asks.
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  void request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
  void notification(const std::string& method, const nlohmann::json& params);
  // The text of `d` after a didChange's changes.
  static std::string changed(const document& d, const nlohmann::json& params);
  void show(const std::string& message);  // to the user, as a window message
  void reply(const nlohmann::json& id, nlohmann::json result);
  void fail(const nlohmann::json& id, int code, const std::string& message);
  // The analysis of an open file, made again when it or a file it reads changed.
  const analysis& analysed(const std::string& uri);
  void publish(const std::string& uri);
  void republish(const std::string& changed);  // the file and those that read it
  std::optional<std::string> text_of(const std::string& path, const std::string& folder,
                                     std::string& why) const;

  std::FILE* out_;
  std::map<std::string, document> open_;
  std::map<std::string, analysis> analysed_;
  bool initialized_ = false, shut_down_ = false;
  std::vector<std::string> workspace_;  // the folders the client declared, as paths
};

}  // namespace mpsim
