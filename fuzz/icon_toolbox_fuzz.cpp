// Feeds arbitrary bytes to the icon toolbox, one part per target (chosen at
// build time by GLOXEN_FUZZ_TOOL):
//   reader - ReadIconFile and both listings: every image is either readable
//            with pixels of its size or has a reason;
//   check  - the findings for every use: known codes, images in range;
//   fix    - bytes in, a file out that must then pass check without an error,
//            or a refusal with our exception.
// Anything else, and a break of these promises, is a finding.

#include "Exception.h"
#include "IconCheck.h"
#include "IconFileReader.h"
#include "IconFix.h"
#include "IconReport.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace {

void Require(bool promise) {
    if (!promise) __builtin_trap();
}

void Reader(std::span<const std::uint8_t> bytes) {
    const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
    Require(icon.Images.size() == icon.Entries.size());
    Require(icon.Entries.size() <= icon.Count);
    for (const toolbox::TImageData& d : icon.Images) {
        if (!d.Readable) {
            Require(!d.Error.empty() && d.Pixels.Pixels.empty());
            continue;
        }
        Require(d.Width > 0 && d.Height > 0);
        Require(d.Pixels.Width == d.Width && d.Pixels.Height == d.Height);
        Require(d.Pixels.Pixels.size() == std::size_t(d.Width) * std::size_t(d.Height) * 4);
    }
    Require(!toolbox::ListText("f", icon).empty());
    Require(!toolbox::ListJsonObject("f", icon).empty());
}

void Check(std::span<const std::uint8_t> bytes) {
    const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
    for (toolbox::TIconUse use : {toolbox::TIconUse::Any, toolbox::TIconUse::Windows, toolbox::TIconUse::Favicon}) {
        const std::vector<toolbox::TFinding> findings = toolbox::CheckIconFile(icon, use);
        for (const toolbox::TFinding& f : findings) {
            Require(f.Image >= -1 && f.Image < int(icon.Entries.size()));
            Require(!f.Message.empty());
        }
        // A file without errors has images that can all be read.
        if (!toolbox::Fails(findings, false)) {
            Require(icon.IsIconOrCursor() && !icon.Images.empty());
            for (const toolbox::TImageData& d : icon.Images) Require(d.Readable);
        }
        Require(!toolbox::CheckJsonObject("f", findings).empty());
    }
}

void Fix(std::span<const std::uint8_t> bytes) {
    const toolbox::TIconFile icon = toolbox::ReadIconFile(bytes);
    for (const toolbox::TFixOptions& options :
         {toolbox::TFixOptions{}, toolbox::TFixOptions{toolbox::TFixOptions::TPng::All, {}}}) {
        toolbox::TFixResult fixed;
        try {
            fixed = toolbox::FixIconFile(icon, bytes, options);
        } catch (const Exception&) {
            continue;
        }
        const toolbox::TIconFile again = toolbox::ReadIconFile(fixed.Bytes);
        Require(!toolbox::Fails(toolbox::CheckIconFile(again), false));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (std::strcmp(GLOXEN_FUZZ_TOOL, "reader") == 0) Reader(bytes);
    if (std::strcmp(GLOXEN_FUZZ_TOOL, "check") == 0) Check(bytes);
    if (std::strcmp(GLOXEN_FUZZ_TOOL, "fix") == 0) Fix(bytes);
    return 0;
}
