#pragma once
// Runs the conversions of one command line: each picture rendered with
// ConvertPicture, then written with WriteIconEntries, in several worker
// threads, as many at once as the memory limit allows (TMemoryGate).
// A picture that fails is reported with its reason on stderr and does not
// stop the others; its icon is not written, and an icon already there under
// that name stays as it was.

#include "Arguments.h"

#include <cstddef>

// Converts every job of `line` and returns how many failed. With -v, one
// line per written icon goes to stdout. With `showProgress` (stderr is a
// terminal), a progress line on stderr is rewritten in place and cleared at
// the end.
// Names are escaped (Escaped) on stderr, and on stdout when it is a terminal.
// Signals that would end the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// the like), and a failed write to stdout or stderr, stop the batch between
// pictures: no picture is started after one of them, and no file is left
// half-written.
std::size_t RunBatch(const TCommandLine& line, bool showProgress);

// Ends the program by the signal that stopped the batch, if one did (by
// SIGPIPE when a reader of stdout or stderr went away), so that the caller
// learns how it ended; returns otherwise.
void EndIfAskedToStop();

// Whether a write to stdout or stderr failed during the batch.
bool StandardStreamFailed();
