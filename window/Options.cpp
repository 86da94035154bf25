/*
 * Matches the arguments after the program name against a table of switches, whose handlers fill
 * the options, and gathers the words that match none.
 */
#include "window/Options.h"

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
    };
    // The window has no help of its own: --help, like any other word it does not know, gets the
    // usage line.
    QStringList unrecognized;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const auto match =
            std::find_if(std::begin(known), std::end(known),
                         [&](const auto& option) { return args[i] == option.first; });
        if (match == std::end(known)) {
            unrecognized.append(args[i]);
        } else {
            // Handlers write into the local options by reference; repeating a switch just sets the
            // same value again.
            match->second();
        }
    }
    if (!unrecognized.isEmpty()) {
        // One unknown word discards the options already set: --auto-read --foo bar ends in
        // "unrecognized arguments: --foo bar".
        return UsageError{std::string(USAGE) + "tavrin: error: unrecognized arguments: " +
                          unrecognized.join(QLatin1Char(' ')).toStdString() + "\n"};
    }
    return options;
}

}  // namespace tavrin
