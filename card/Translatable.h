#pragma once
// Marks a text for Qt's translation tools without making the card module depend on Qt: the
// tools look for the name only, and a front end translates the text where it shows it. Spelled
// as Qt spells it, so that a source including both sees one and the same definition.

#ifndef QT_TRANSLATE_NOOP
#define QT_TRANSLATE_NOOP(scope, x) x
#endif
