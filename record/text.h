#pragma once

// Checks shared by the readers of the files a user hands us.

#include <string>
#include <string_view>

namespace record {

// ReadError unless `bytes` is text: valid UTF-8 with no control characters but tab, CR and LF.
void require_text(std::string_view bytes);

} // namespace record
