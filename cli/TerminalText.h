#pragma once
// File names as the converter shows them on a terminal or on standard error.
// A name may hold any byte but "/" and NUL: escape sequences that recolour
// the terminal, retitle its window or clear the screen, newlines that break
// the progress line, bytes that are not UTF-8. Shown as they are, they would
// act instead of being read.

#include <string>
#include <string_view>

// `text` with every control character (C0, DEL and the C1 range), every byte
// that is not part of a valid UTF-8 character, and the backslash itself
// written as a backslash escape, in the manner of `ls -b`: \a \b \t \n \v \f
// \r and \\ by name, the rest as three octal digits (ESC is \033). Printable
// text, UTF-8 included, is left as it is.
std::string Escaped(std::string_view text);
