#pragma once
// What kind of message the window puts before the clerk in a box of its own; the kind picks the
// box's icon. Apart from the boxes themselves, so that what decides on a message needs no widget.

namespace tavrin {

/// The kind of a modal message box.
enum class BoxKind { Information, Warning, Error };

}  // namespace tavrin
