// What all four programs do alike, as a user or a script sees it: -h/--help, -V/--version,
// help that fits the terminal it is shown on, and names escaped in what they refuse.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/version.h"
#include "subprocess.h"

namespace quorvel {
namespace {

struct Program {
  std::string name;
  std::string path;
};

std::vector<Program> Programs() {
  std::vector<Program> programs = {{"quorvel-cli", QUORVEL_CLI_PATH},
                                   {"quorvel-sim", QUORVEL_SIM_PATH}};
#ifdef QUORVEL_GUI_PATH
  programs.push_back({"quorvel", QUORVEL_GUI_PATH});
  programs.push_back({"quorvel-station", QUORVEL_STATION_PATH});
#endif
  return programs;
}

// Every help text there is: each program's, and each command's of the CLI.
std::vector<std::vector<std::string>> HelpRequests(const Program& program) {
  std::vector<std::vector<std::string>> requests = {{"--help"}};
  if (program.name != "quorvel-cli") return requests;
  for (const char* command : {"identify", "reset", "version", "program", "read", "write", "verify",
                              "erase", "secure", "checksum", "info", "ports", "report", "job"})
    requests.push_back({command, "--help"});
  requests.push_back({"job", "create", "--help"});
  requests.push_back({"job", "info", "--help"});
  return requests;
}

// The lines longer than `width`.
std::vector<std::string> LinesOver(const std::string& text, std::size_t width) {
  std::vector<std::string> over;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.size() > width) over.push_back(line);
  return over;
}

// Runs `path` on a terminal `columns` wide and gives back what it printed there.
std::string RunOnTerminal(const std::string& path, const std::vector<std::string>& args,
                          unsigned short columns) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = columns;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return "forkpty failed";
  if (child == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the program has ended and its side is closed
  }
  ::close(master);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The terminal turns each line feed into CR LF.
  std::string lines;
  for (const char c : out)
    if (c != '\r') lines += c;
  return lines;
}

TEST(ProgramConventions, EveryProgramAnswersHelpAndVersionAlike) {
  for (const Program& program : Programs()) {
    for (const char* flag : {"-V", "--version"}) {
      const testing::ProcessResult r = testing::RunProcess(program.path, {flag});
      EXPECT_EQ(r.exitCode, 0) << program.name << " " << flag << ": " << r.err;
      EXPECT_EQ(r.out, program.name + " " + kVersion + "\n") << program.name << " " << flag;
    }
    for (const char* flag : {"-h", "--help"}) {
      const testing::ProcessResult r = testing::RunProcess(program.path, {flag});
      EXPECT_EQ(r.exitCode, 0) << program.name << " " << flag << ": " << r.err;
      EXPECT_NE(r.out.find("Usage: " + program.name + " "), std::string::npos)
          << program.name << " " << flag << ":\n" << r.out;
      EXPECT_EQ(r.out.find("usage:"), std::string::npos) << program.name;
      // Both spellings are in the help, where a user looks for them.
      for (const char* listed : {"-h", "--help", "-V", "--version"})
        EXPECT_NE(r.out.find(listed), std::string::npos) << program.name << " lists no " << listed;
    }
  }
}

TEST(ProgramConventions, HelpFitsEightyColumnsOffATerminal) {
  for (const Program& program : Programs()) {
    for (const auto& request : HelpRequests(program)) {
      const testing::ProcessResult r = testing::RunProcess(program.path, request);
      EXPECT_EQ(r.exitCode, 0) << program.name << " " << request.front();
      EXPECT_EQ(LinesOver(r.out, 80), std::vector<std::string>{})
          << program.name << " " << request.front();
    }
  }
}

// What an option needs and what it excludes are said in its text, in words, and the name
// column keeps only the option and its value.
TEST(ProgramConventions, WhatAnOptionNeedsOrExcludesIsSaidInItsText) {
  for (const auto& request : HelpRequests({"quorvel-cli", QUORVEL_CLI_PATH})) {
    const std::string help = testing::RunProcess(QUORVEL_CLI_PATH, request).out;
    EXPECT_EQ(help.find("Needs:"), std::string::npos) << help;
    EXPECT_EQ(help.find("Excludes:"), std::string::npos) << help;
  }
  const std::string program = testing::RunProcess(QUORVEL_CLI_PATH, {"program", "--help"}).out;
  std::string joined;  // the help's lines as one text
  std::istringstream in(program);
  for (std::string line; std::getline(in, line);) joined += line.substr(std::min(line.find_first_not_of(' '), line.size())) + " ";
  for (const char* said : {"  --force  ", "(not with --job)", "(default: u32le; needs --serial-at; not with --job)"}) {
    if (std::string(said).starts_with("  ")) {
      EXPECT_NE(program.find(said), std::string::npos) << said << " in " << program;
    } else {
      EXPECT_NE(joined.find(said), std::string::npos) << said << " in " << joined;
    }
  }
}

// The rows of the help's section `heading` ("Global options:"): the names each starts with.
std::vector<std::string> NamesUnder(const std::string& help, const std::string& heading) {
  std::vector<std::string> names;
  std::istringstream in(help);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == heading) inside = true;
    else if (!line.starts_with("  ")) inside = false;
    else if (inside && line[2] != ' ') names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// Each command's help shows all it heeds: its own options and, under a heading of their own,
// the common ones it takes, wherever they stand on the line. The exit statuses are the
// program's, in its help alone.
TEST(ProgramConventions, EachCommandsHelpListsTheCommonOptionsItTakes) {
  const std::vector<std::string> unit = {"--port",  "--baud",       "--simulate", "--simulate-pace",
                                         "--trace", "-v,--verbose", "-q,--quiet"};
  const std::vector<std::string> quiet = {"-q,--quiet"};
  const struct {
    std::vector<std::string> command;
    std::vector<std::string> takes;
  } cases[] = {
      {{"identify"}, unit}, {{"reset"}, unit},  {{"version"}, unit},  {{"program"}, unit},
      {{"read"}, unit},     {{"write"}, unit},  {{"verify"}, unit},   {{"erase"}, unit},
      {{"secure"}, unit},   {{"checksum"}, unit}, {{"info"}, quiet},  {{"ports"}, quiet},
      {{"report"}, {"--simulate", "-q,--quiet"}}, {{"job"}, quiet},
      {{"job", "create"}, quiet}, {{"job", "info"}, quiet},
  };
  for (const auto& c : cases) {
    std::vector<std::string> request = c.command;
    request.push_back("--help");
    const std::string help = testing::RunProcess(QUORVEL_CLI_PATH, request).out;
    EXPECT_EQ(NamesUnder(help, "Global options:"), c.takes) << help;
    EXPECT_EQ(help.find("Exit status:"), std::string::npos) << help;
  }
  const std::string program = testing::RunProcess(QUORVEL_CLI_PATH, {"--help"}).out;
  EXPECT_NE(program.find("Exit status:"), std::string::npos) << program;
  EXPECT_EQ(program.find("Global options:"), std::string::npos) << program;
}

// A default is said in words after the option's text, never glued to its value or choices,
// and every name stands two spaces at least from its text, where the man page parts them.
TEST(ProgramConventions, DefaultsAreSaidAfterTheOptionsText) {
  const struct {
    std::vector<std::string> request;
    std::string name;  // the option's row starts so, and goes on with spaces
    std::string says;  // in its text, the lines joined
  } cases[] = {
      {{"version", "--help"}, "--wait MS", "(default: 10)"},
      {{"program", "--help"}, "--serial-format TEXT", "(default: u32le; needs --serial-at; not with --job)"},
      {{"program", "--help"}, "--serial-start N", "(default: 1; needs --serial-at; not with --job)"},
      {{"job", "create", "--help"}, "--serial-step K", "(default: 1; needs --serial-at)"},
      {{"job", "create", "--help"}, "--confirm-checksum", "At the station, the operator types"},
  };
  for (const auto& c : cases) {
    const std::string help = testing::RunProcess(QUORVEL_CLI_PATH, c.request).out;
    EXPECT_NE(help.find("  " + c.name + "  "), std::string::npos) << c.name << " in\n" << help;
    std::string joined;
    std::istringstream in(help);
    for (std::string line; std::getline(in, line);)
      joined += line.substr(std::min(line.find_first_not_of(' '), line.size())) + " ";
    EXPECT_NE(joined.find(c.says), std::string::npos) << c.says << " in\n" << joined;
  }
  // A name that leaves less than two spaces before the text column has its text on the next
  // line, as --simulate's does.
  for (const auto& request : HelpRequests({"quorvel-cli", QUORVEL_CLI_PATH})) {
    std::istringstream in(testing::RunProcess(QUORVEL_CLI_PATH, request).out);
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("  -")) continue;
      const std::string name = line.substr(2, line.find("  ", 2) - 2);
      if (line.starts_with("  --simulate [")) {
        EXPECT_EQ(line, "  --simulate [=CHIP|none]");
      }
      EXPECT_TRUE(name.find('=') == std::string::npos || name.find("[=") != std::string::npos) << line;
    }
  }
}

TEST(ProgramConventions, HelpFitsTheTerminalItIsShownOn) {
  for (const Program& program : Programs()) {
    for (const auto& request : HelpRequests(program)) {
      for (const unsigned short columns : {60, 100}) {
        const std::string shown = RunOnTerminal(program.path, request, columns);
        EXPECT_NE(shown.find("Usage: " + program.name), std::string::npos) << shown;
        EXPECT_EQ(LinesOver(shown, columns), std::vector<std::string>{})
            << program.name << " " << request.front() << " on " << columns << " columns";
      }
    }
  }
  // A wide terminal gets long lines, not the lines of a narrow one.
  const std::string wide = RunOnTerminal(QUORVEL_CLI_PATH, {"--help"}, 200);
  EXPECT_FALSE(LinesOver(wide, 100).empty()) << wide;
}

#ifdef QUORVEL_GUI_PATH
// The station's refusals name what they refuse escaped, as every name the programs print is:
// a job it cannot load, an option value as typed.
TEST(ProgramConventions, TheStationsRefusalsShowNamesEscaped) {
  const std::vector<std::vector<std::string>> refused = {{"--job", "/nonexistent/\x1b]0;owned\x07.qjob"},
                                                         {"--simulate=\x1b[2J"}};
  for (const std::vector<std::string>& args : refused) {
    testing::ProcessOptions options;
    options.environment["QT_QPA_PLATFORM"] = "offscreen";
    const testing::ProcessResult run = testing::RunProcess(QUORVEL_STATION_PATH, args, options);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("quorvel-station: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
  }
}
#endif

}  // namespace
}  // namespace quorvel
