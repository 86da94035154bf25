#pragma once
// Where each field of the form stands. The fields keep their order, down a column and then the
// next, as the card holds them; a field whose value is a line of its own on paper (the names and
// the address lines) takes the whole width, so that the longest of them fits at the window's
// smallest size, and the runs of shorter fields between them share two columns of label and
// field, the first half of a run on the left.
//
//   FormCell        a field's row, its label's column (0 or 2) and how many columns its value takes
//   is_wide(key)    whether a field takes the whole width
//   FORM_CELLS      the cell of each field, in the order of FIELD_TABLE

#include <array>
#include <cstddef>
#include <string_view>

#include "card/Fields.h"

namespace tavrin {

/// Where one field stands in the form's grid of four columns (label, value, label, value).
struct FormCell {
    int row;
    int column;  // of the label: 0 or 2; the value starts one column to the right
    int span;    // the columns the value takes: 1, or 3 for a field as wide as the form
};

/// Whether the field of `key` takes the whole width of the form.
constexpr bool is_wide(std::string_view key) {
    for (const std::string_view wide :
         {"name", "gmpc_name", "kpt_name", "address1", "address2", "address3"}) {
        if (key == wide) {
            return true;
        }
    }
    return false;
}

/// The cell of each field, in the order of FIELD_TABLE.
inline constexpr std::array<FormCell, mykad::FIELD_COUNT> FORM_CELLS = [] {
    std::array<FormCell, mykad::FIELD_COUNT> cells{};
    const auto wide = [](std::size_t i) { return is_wide(mykad::FIELD_TABLE[i].key); };
    int row = 0;
    std::size_t i = 0;
    while (i < cells.size()) {
        if (wide(i)) {
            cells[i] = {row++, 0, 3};
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < cells.size() && !wide(end)) {
            ++end;
        }
        const int count = static_cast<int>(end - i);
        const int left = (count + 1) / 2;
        for (int k = 0; k < count; ++k) {
            cells[i + static_cast<std::size_t>(k)] =
                k < left ? FormCell{row + k, 0, 1} : FormCell{row + k - left, 2, 1};
        }
        row += left;
        i = end;
    }
    return cells;
}();

/// The number of rows the form takes.
inline constexpr int FORM_ROWS = [] {
    int rows = 0;
    for (const FormCell& cell : FORM_CELLS) {
        rows = cell.row + 1 > rows ? cell.row + 1 : rows;
    }
    return rows;
}();

}  // namespace tavrin
