/*
 * Writes one list of annotations in two notations, each with its own escaping. Workflow commands
 * are built as plain text, one line per annotation, so line ends and separators inside values must
 * be escaped first. The SARIF log goes through one JSON writer from start to end: it lists the
 * whole rules table, then the base directory, then the results, which point back into the rules by
 * id and index. In both, a line or column of 0 is left out rather than written.
 */
#include "report/annotations.hpp"

#include <cctype>
#include <filesystem>

#include "report/json_writer.hpp"

namespace mpsim {

namespace {

// What a workflow command's message may hold: '%', CR and LF are written as %25, %0D, %0A.
std::string command_data(const std::string& s) {
  std::string out;
  // Each character is looked at once, so the '%' of an escape is not escaped again: "50%" and a
  // line feed become "50%25%0A".
  for (char c : s) {
    if (c == '%')
      out += "%25";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

// A property value also writes ':' and ',' escaped.
std::string command_property(const std::string& s) {
  std::string out;
  // The data escapes must come first. Done the other way round, the "%3A" written for ':' would
  // turn into "%253A".
  for (char c : command_data(s)) {
    if (c == ':')
      out += "%3A";
    else if (c == ',')
      out += "%2C";
    else
      out += c;
  }
  return out;
}

// SARIF's levels are the findings' own words, and "none" for a rule that is off.
const char* sarif_level(finding_level level) {
  return level == finding_level::off ? "none" : level_name(level);
}

}  // namespace

std::string uri_reference(const std::string& path) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    // The unsigned value is needed twice: std::isalnum is undefined for a negative char, and the
    // shift below must give an index from 0 to 15. A space, 0x20, becomes "%20".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  return out;
}

std::string github_annotations(const std::vector<annotation>& all) {
  std::string out;
  for (const annotation& a : all) {
    // A workflow command says "notice" for a note.
    const char* command = a.level == finding_level::note ? "notice" : level_name(a.level);
    std::string properties = "file=" + command_property(a.file);
    if (a.line > 0) properties += ",line=" + std::to_string(a.line);
    // A column means nothing without its line, so it is written only after one.
    if (a.line > 0 && a.column > 0) properties += ",col=" + std::to_string(a.column);
    properties +=
        ",title=" + command_property(a.title.empty() ? std::string(rule_name(a.rule)) : a.title);
    out += "::" + std::string(command) + " " + properties + "::" + command_data(a.message) + "\n";
  }
  return out;
}

namespace {

// A rule's name as SARIF readers show it, in the form they expect: "read-error" is
// "ReadError".
std::string sarif_rule_name(std::string_view id) {
  std::string out;
  // True at the start and after each '-', so the next character is raised and the dashes
  // themselves vanish.
  bool upper = true;
  for (const char c : id) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace

std::string sarif_log(const std::string& tool, const std::vector<annotation>& all) {
  json_writer j;
  j.begin_object()
      .member("$schema", "https://json.schemastore.org/sarif-2.1.0.json")
      .member("version", "2.1.0");
  j.key("runs").begin_array().begin_object();
  j.key("tool").begin_object().key("driver").begin_object();
  j.member("name", tool).member("version", MPSIM_VERSION);
  j.key("rules").begin_array();
  // Rules that are off are listed too, with "enabled" false, because leaving one out would shift
  // the index of those after it.
  for (const rule& r : rules) {
    const std::string name(r.name), description(r.description);
    const bool off = r.level == finding_level::off;
    const std::string help = description + ". " + tool + " leaves it out with --no-" + name +
                             (off ? "; it is off unless --" + name + " turns it on" : "");
    j.begin_object().member("id", name).member("name", sarif_rule_name(name));
    j.key("shortDescription").begin_object().member("text", description).end_object();
    j.key("fullDescription").begin_object().member("text", help).end_object();
    j.key("help").begin_object().member("text", help).end_object();
    j.key("defaultConfiguration").begin_object();
    j.member("level", sarif_level(r.level)).member("enabled", !off);
    j.end_object().end_object();
  }
  j.end_array().end_object().end_object();  // rules, driver, tool
  std::error_code ec;
  // On failure current_path gives an empty path, and the base becomes "/".
  std::string here = std::filesystem::current_path(ec).string();
  // The base must end in '/', or a reader resolving a relative URI against it would replace the
  // last folder instead of going into it.
  if (here.empty() || here.back() != '/') here += '/';
  j.key("originalUriBaseIds").begin_object().key("SRCROOT").begin_object();
  j.member("uri", "file://" + uri_reference(here)).end_object().end_object();
  j.key("results").begin_array();
  for (const annotation& a : all) {
    j.begin_object()
        .member("ruleId", rule_name(a.rule))
        .member("ruleIndex", static_cast<int>(a.rule))
        .member("level", sarif_level(a.level));
    j.key("message").begin_object().member("text", a.message).end_object();
    j.key("locations").begin_array().begin_object().key("physicalLocation").begin_object();
    const bool absolute = std::filesystem::path(a.file).is_absolute();
    j.key("artifactLocation").begin_object();
    // An absolute path stands alone as a file URI. A relative one names SRCROOT as its base, so it
    // depends on the directory the program was run from.
    j.member("uri", absolute ? "file://" + uri_reference(a.file) : uri_reference(a.file));
    if (!absolute) j.member("uriBaseId", "SRCROOT");
    j.end_object();
    // Without a region the result applies to the file as a whole.
    if (a.line > 0) {
      j.key("region").begin_object().member("startLine", a.line);
      if (a.column > 0) j.member("startColumn", a.column);
      j.end_object();
    }
    j.end_object().end_object().end_array().end_object();  // physical, location, locations
  }
  j.end_array().end_object().end_array().end_object();  // results, run, runs, log
  return j.text() + "\n";
}

}  // namespace mpsim
