#pragma once
// The toolbox's reports as text for people and as JSON for scripts: the
// list of images with the image Windows shows at each standard size, and
// the findings of check. No Qt.
//
// JSON, one value per report:
//   list:  [{"file", "type": "icon"|"cursor"|<other kind>, "images": [{"index",
//          "width", "height", "bits", "colors", "png", "bytes", "offset",
//          "alpha", "hotspot" (cursors: [x, y]), "directory": {"width",
//          "height", "bits"}, "error" (null or why the data cannot be read)}],
//          "windows_shows": {"16": index, ...}, "window_loads": index}]
//   check: [{"file", "findings": [{"code", "severity", "image", "message"}]}]
// Width, height and bits are the data's where it can be read, else the
// directory's; "windows_shows" and "window_loads" are empty or null for a file
// without images.

#include "IconCheck.h"
#include "IconFileReader.h"

#include <string>
#include <string_view>
#include <vector>

namespace toolbox {

// `text` as a JSON string, quotes included. Bytes that are not valid UTF-8
// come out as U+FFFD.
std::string JsonString(std::string_view text);

std::string ListText(const std::string& name, const TIconFile& icon);
std::string ListJsonObject(const std::string& name, const TIconFile& icon);

std::string CheckText(const std::string& name, const std::vector<TFinding>& findings);
std::string CheckJsonObject(const std::string& name, const std::vector<TFinding>& findings);

}  // namespace toolbox
