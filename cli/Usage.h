#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

// The command line in Portuguese: the help's labels, the parser's own errors and the checks of the
// options' values.
namespace cli {

// Before any option or subcommand is added: they copy the help flag, the option group and the failure
// message from their parent when they are made.
void SpeakPortuguese(CLI::App& App);
// After every subcommand is added: their group heading.
void NameCommandGroups(CLI::App& App);

// The parser's failure as the user reads it, with the hint to --help.
std::string FailureMessage(const CLI::App* App, const CLI::Error& Error);

CLI::Validator ExistingFile();
CLI::Validator ExistingFolder();
CLI::Validator Between(std::size_t Min, std::size_t Max);
// The value the map gives for the name (letter case ignored); otherwise a message with Listed.
CLI::Validator OneOf(std::map<std::string, std::string> Names, const std::string& Listed);

}  // namespace cli
