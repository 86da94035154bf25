#pragma once
// What the clerk chose to put on a printed copy: the fields kept ticked and the purpose typed.
//
//   PrintChoice                    the ticked fields (by key) and the purpose line
//   PURPOSE_LIMIT                  the longest purpose the clerk may type
//   remembered_print_choice(...)   the ticks remembered from the last copy; all ticked at first
//   remember_print_choice(...)     keeps the ticks for the next copy (never the purpose)

#include <QSettings>
#include <QString>
#include <array>
#include <cstddef>

#include "card/Fields.h"

namespace tavrin {

/// The longest purpose line, in characters: one line on the page.
inline constexpr int PURPOSE_LIMIT = 80;

/// The fields to print, in the order of FIELD_TABLE, and why the copy is made.
struct PrintChoice {
    std::array<bool, mykad::FIELD_COUNT> ticked = all_ticked();
    QString purpose;  // empty: no purpose line

    static constexpr std::array<bool, mykad::FIELD_COUNT> all_ticked() {
        std::array<bool, mykad::FIELD_COUNT> all{};
        all.fill(true);
        return all;
    }
};

/// The ticks kept by remember_print_choice(), with an empty purpose. The settings hold the fields
/// left unticked, so that a field the program learns later starts ticked.
PrintChoice remembered_print_choice(const QSettings& settings);

/// Keeps `choice`'s ticks in `settings`. The purpose is the copy's alone: it is not kept.
void remember_print_choice(QSettings& settings, const PrintChoice& choice);

}  // namespace tavrin
