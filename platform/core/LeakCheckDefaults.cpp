// Linked into our programs in sanitizer builds only (GLOXEN_SANITIZE): leak
// reports should be about our code. Two system libraries leave memory
// unreachable at exit that is not ours to free:
// - fontconfig keeps its configuration for the whole process; Qt's text
//   drawing (the icon sheet) and librsvg's (SVG text) start it;
// - libxml2, under librsvg, drops the values of entities it has read when it
//   stops a document at an entity loop.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:xmlParseEntityValue\n"; }
// Without the table of suppressions used on the error stream, which our
// programs keep for their own messages.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
