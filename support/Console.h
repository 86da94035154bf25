#pragma once
// The command-line programs' arguments and standard streams, the same on every system: the
// arguments arrive as UTF-8 and the streams carry UTF-8 bytes unchanged, so that the JSON is
// byte for byte what Linux prints.
//
//   utf8_arguments(argc, argv)   the words after the program name, in UTF-8
//   program_stem(argc, argv)     "mykad" for /usr/bin/mykad and for C:\Tavrin\mykad.exe
//   use_utf8_streams()           Windows: binary standard streams, UTF-8 console; elsewhere nothing

#include <string>
#include <vector>

namespace mykad {

/// The arguments after the program name. Windows hands `main` the ANSI code page's form, so
/// there they are taken again from the wide command line.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// The program's file name without folder or extension; `fallback` when there is none.
std::string program_stem(int argc, char** argv, const std::string& fallback);

/// Puts standard output and standard error in binary mode (no CR before each line break) and
/// makes the console show UTF-8. Call once, before anything is written.
void use_utf8_streams();

}  // namespace mykad
