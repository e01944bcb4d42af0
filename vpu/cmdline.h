#pragma once
// Command-line text: splitting into arguments, reading switches and language codes.
#include <cstdint>
#include <string>
#include <vector>

namespace vpu {

// Splits a command line: blanks separate arguments, a double quote at the start of an
// argument runs to the next double quote (blanks kept, quotes dropped), a quote inside a
// plain argument is an ordinary character. There is no escape character.
std::vector<std::string> SplitCommandLine(const std::string& text);

// True when the argument is a switch ("/x" or "-x"); then *name is the switch in lower
// case with a leading "/".
bool ReadSwitch(const std::string& arg, std::string* name);

// The language identifier of a "/lang" value: a three-letter code ("cze", "eng", ...)
// or else the value read as a hexadecimal number (16 bits kept, 0 when not a number).
uint16_t LanguageFromCode(const std::string& value);

// A decimal number read with 64 bits, of which the low 32 are kept; 0 when not a number.
uint32_t ReadDecimalLow32(const std::string& value);

}  // namespace vpu
