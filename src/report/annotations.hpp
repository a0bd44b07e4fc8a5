// Messages about places in files, as the programs that show them to people read them: GitHub's
// workflow commands, which become annotations on a pull request, and SARIF 2.1.0 logs, which
// code-scanning views and SARIF viewers read.
#pragma once

#include <string>
#include <vector>

#include "source/rules.hpp"

namespace mpsim {

struct annotation {
  std::string file;
  int line = 0;    // from 1; 0: the file as a whole
  int column = 0;  // from 1; 0: the line as a whole
  rule_id rule;
  finding_level level;  // error, warning or note
  std::string title;    // a short heading; the rule's name when empty
  std::string message;
};

// One "::error file=F,line=L,col=C,title=T::MESSAGE" line each (warning, notice), with the
// escapes of workflow commands.
std::string github_annotations(const std::vector<annotation>& all);

// A path as a URI reference: each byte outside the unreserved characters and '/' is
// percent-encoded.
std::string uri_reference(const std::string& path);

// A SARIF 2.1.0 log of one run of `tool`: every rule of the rules table, and each annotation
// as a result. Relative paths are relative to the base id SRCROOT, the current directory.
std::string sarif_log(const std::string& tool, const std::vector<annotation>& all);

}  // namespace mpsim
