#pragma once
// The program asks for the Windows Chinese UI fonts by name; here they map to the
// Noto CJK families that the system ships.
namespace vm {

// Registers the substitutes with Qt's font matching; call once after the application exists.
void install_font_substitutes();

}  // namespace vm
