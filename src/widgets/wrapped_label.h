#pragma once
// A label of outside text that is read whole wraps to the width its layout gives it: word
// wrap on, and a horizontal size policy that lets the layout make it as narrow as it
// needs, so that neither a long line nor one long unbroken word of a name or a company
// sets the minimum width of its window. Its height still follows the wrapped text.
class QLabel;

namespace vm {

void wrap_to_width(QLabel* label);

}  // namespace vm
