#pragma once

// Mark-up helpers for single lines of a page, in code page 932.

#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace mirrowin {

// The text with every tag removed: a tag runs from a "<" to the first ">" after it, tags are
// taken from left to right without overlap; a "<" with no ">" after it is kept, with all
// that follows it. Entities are not decoded and nothing is trimmed.
Text StripTags(std::string_view text);

// Appends to pieces the non-empty parts of text between occurrences of separator (taken on
// character boundaries). The list is not cleared; an empty separator appends the whole text.
void SplitText(std::string_view text, std::string_view separator, std::vector<Text>& pieces);

// An attribute value with the character references that stand for ASCII decoded: &amp;,
// &lt;, &gt;, &quot; and &apos; (in either letter case) and numeric ones (&#38;, &#x26;) up to
// 0x7F. Any other "&" is kept as written, as is a reference without its ";".
std::string DecodeAttributeEntities(std::string_view value);

}  // namespace mirrowin
