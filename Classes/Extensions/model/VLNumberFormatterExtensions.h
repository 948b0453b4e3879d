#pragma once

#include <QLocale>

// The one number formatter of the decimal style, made on first use and shared by the process: the
// user's locale at that moment, with its grouping of thousands. Counts on screens are written with it.
const QLocale &vl_sharedDecimalFormatter();
