#pragma once
// What is wrong with an icon or cursor file: every finding with a stable
// code (scripts match on it), a severity, the image it concerns and a
// sentence that says what is wrong and what to do. No Qt.
//
// Severities:
//   error   - a reader will refuse the file or image, or show it wrongly;
//   warning - some readers or some uses will;
//   note    - worth knowing, nothing breaks.
// Each code has one severity, listed in FindingKinds().

#include "IconFileReader.h"

#include <string>
#include <vector>

namespace toolbox {

enum class TSeverity { Error, Warning, Note };
const char* SeverityName(TSeverity severity);  // "error", "warning", "note"

// What the file is meant for: which sizes it must hold.
enum class TIconUse {
    Any,      // no size required
    Windows,  // 16, 24, 32, 48 and 256
    Favicon,  // 16, 32 and 48
};
const std::vector<int>& RequiredSizes(TIconUse use);

struct TFinding {
    std::string Code;
    TSeverity Severity = TSeverity::Error;
    int Image = -1;  // the image's index, or -1 for the whole file
    std::string Message;
};

struct TFindingKind {
    const char* Code;
    TSeverity Severity;
    const char* Summary;
};
// Every code check may report, with its severity.
const std::vector<TFindingKind>& FindingKinds();

// The findings on a file ReadIconFile has read, file-wide ones first, then
// by image.
std::vector<TFinding> CheckIconFile(const TIconFile& icon, TIconUse use = TIconUse::Any);

// Whether `findings` hold one at error level, or also at warning level when
// `strict`.
bool Fails(const std::vector<TFinding>& findings, bool strict);

}  // namespace toolbox
