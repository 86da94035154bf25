/*
 * Turns the command line into WindowOptions or a UsageError, leaving it to the caller to report
 * the error. One pass applies known options as they come. A faulty --lang ends the pass at once,
 * while unknown words are gathered and reported together afterwards, so "--foo --lang xx"
 * complains only about --lang.
 */
#include "window/WindowOptions.h"

#include <QLatin1StringView>
#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace tavrin {

std::variant<WindowOptions, UsageError> parse_options(const QStringList& args) {
    WindowOptions options;
    const std::pair<QLatin1StringView, std::function<void()>> known[] = {
        {QLatin1StringView("--auto-read"), [&] { options.on_insert = OnInsert::Read; }},
        {QLatin1StringView("--clear-on-remove"), [&] { options.on_remove = OnRemove::Clear; }},
        {QLatin1StringView("--high-contrast"), [&] { options.contrast = Contrast::High; }},
    };
    // The window has no help of its own: --help, like any other word it does not know, gets the
    // usage line.
    QStringList unrecognized;
    // Index 0 is skipped because it holds the program's name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        // --lang takes a word, given after it or after "=".
        const QLatin1StringView lang("--lang");
        // Requiring the "=" keeps a longer word such as "--language" from being taken for --lang.
        if (args[i] == lang || args[i].startsWith(lang + QLatin1Char('='))) {
            const bool joined = args[i] != lang;
            if (!joined && i + 1 == args.size()) {
                return UsageError{std::string(USAGE) +
                                  "tavrin: error: argument --lang: expected one argument\n"};
            }
            // "--lang=ms" is cut after 7 characters, leaving "ms". In the separate form ++i also
            // consumes the next word, even one with dashes: "--lang --auto-read" is an invalid
            // choice. If --lang is repeated, the last one wins.
            const QString word = joined ? args[i].mid(lang.size() + 1) : args[++i];
            options.language = language_of_code(word);
            if (!options.language) {
                return UsageError{std::string(USAGE) +
                                  "tavrin: error: argument --lang: invalid choice: '" +
                                  word.toStdString() + "' (choose from 'ms', 'en')\n"};
            }
            continue;
        }
        const auto match =
            std::find_if(std::begin(known), std::end(known),
                         [&](const auto& option) { return args[i] == option.first; });
        if (match == std::end(known)) {
            unrecognized.append(args[i]);
        } else {
            match->second();
        }
    }
    if (!unrecognized.isEmpty()) {
        return UsageError{std::string(USAGE) + "tavrin: error: unrecognized arguments: " +
                          unrecognized.join(QLatin1Char(' ')).toStdString() + "\n"};
    }
    return options;
}

}  // namespace tavrin
