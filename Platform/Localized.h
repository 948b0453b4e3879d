#pragma once

#include <QString>

namespace vl {

// The text in the user's language: every user-visible string of the program is looked up in the
// one "Localizable" table, so a translation covers all rooms at once. The English text is the key.
QString localized(const char *text);

}  // namespace vl
