#pragma once
// The window program's command line.
//
//   WindowOptions            what the counter wants done on insertion and removal of a card
//   parse_options(args)      the options, or the usage error that ends the program with status 2
//   USAGE                    the usage lines
//
// Without options the window waits for clicks, as it always has.

#include <QStringList>
#include <optional>
#include <string>
#include <variant>

#include "window/WindowLanguage.h"

namespace tavrin {

/// What happens when a card goes into the selected reader.
enum class OnInsert { Nothing, Read };
/// What happens when the card is taken out of the selected reader.
enum class OnRemove { Nothing, Clear };
/// --high-contrast: the window's colours for a clerk who cannot see the usual ones well.
enum class Contrast { Usual, High };

struct WindowOptions {
    OnInsert on_insert = OnInsert::Nothing;
    OnRemove on_remove = OnRemove::Nothing;
    /// --lang: the language asked for, over the remembered choice and the locale.
    std::optional<Language> language = std::nullopt;
    Contrast contrast = Contrast::Usual;
    bool operator==(const WindowOptions&) const = default;
};

/// A command line that is not understood: the text to print on standard error.
struct UsageError {
    std::string text;
};

/// The usage lines, with their line breaks. --version and --diagnose are answered in main.cpp
/// before the toolkit starts, since both must work without a display.
inline constexpr const char* USAGE =
    "usage: tavrin [--auto-read] [--clear-on-remove] [--lang ms|en] [--high-contrast]\n"
    "       tavrin --version | --diagnose\n";

/// Parses `args` (the program's name first, Qt's own options already taken out).
std::variant<WindowOptions, UsageError> parse_options(const QStringList& args);

}  // namespace tavrin
