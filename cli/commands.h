// The commands of orbtallix and what they share: each command is a name, a
// help text, its options and a function. Data goes to standard output,
// messages to standard error, each prefixed "orbtallix COMMAND: ".
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "config/search_csv.h"

namespace orb::cli {

struct Command {
    std::string_view name;
    std::string_view summary;                    // one line for `orbtallix --help`
    std::string_view help;                       // the whole text of `orbtallix NAME --help`
    std::span<const OptionDef> options;          // besides -a, --help and --version
    std::span<const std::string_view> argNames;  // "MAC"; "IN", "OUT"
    std::size_t minArgs = 0, maxArgs = 0;
    int (*run)(const Command& self, const ParsedArgs& args) = nullptr;
};

const Command& AdaptersCommand();
const Command& SearchCommand();
const Command& ReadCommand();
const Command& WriteCommand();
const Command& ResetCommand();
const Command& ConvertCommand();
const Command& ApplyCommand();
const Command& DoctorCommand();
const Command& ServeCommand();
#ifndef _WIN32
const Command& ProbeCommand();
const Command& TtyCommand();
#endif

// The whole program: `args` without the program's name. Returns the exit status.
int Main(std::span<const std::string> args);

// "orbtallix read: MESSAGE" and its newline, as the two below write it.
std::string MessageLine(const Command& c, const std::string& message);
// "orbtallix read: MESSAGE" on standard error, then the exit status.
int Fail(const Command& c, const std::string& message, int status);
// A usage error: the message and a pointer to the command's help; status 2.
int UsageError(const Command& c, const std::string& message);
// Bad input (a field's value, a file, the adapter): the message alone; status 2.
int InputError(const Command& c, const std::string& message);
// "orbtallix read: MESSAGE" on standard error, for notes that are no failure.
void Note(const Command& c, const std::string& message);

// The text for a person: ASCII control characters shown as \xNN escapes so
// that a module's name cannot move the terminal's cursor.
std::string Printable(std::string_view utf8);
// Terminal columns the UTF-8 text takes (East Asian wide characters count 2).
std::size_t DisplayWidth(std::string_view utf8);
// One CSV field (the core's, shared with the window's export).
using config::CsvField;
// True when the path ends in ".json" (any letter case), or ".cfg".
bool IsJsonPath(std::string_view path);
bool IsCfgPath(std::string_view path);

}  // namespace orb::cli
