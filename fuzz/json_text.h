#pragma once
// A strict reader of JSON texts (RFC 8259, UTF-8), for the fuzz targets that check what a
// command answers: it says whether a text is what a JSON parser accepts, not what it holds.
#include <string>

// True when `text` is a sequence of JSON objects separated by white space, each beginning a
// line; `why` names the first fault and its offset otherwise.
bool json_objects_text(const std::string& text, std::string* why);
