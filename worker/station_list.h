#pragma once

// Reading the station list answer: the station names of its first line, joined by "、".

#include "common/page_lines.h"
#include "common/text.h"

namespace mirrowin {

Text ReadStationNames(const TPageLines& answer);

}  // namespace mirrowin
